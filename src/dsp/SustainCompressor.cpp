// placeholder: filled in by the SustainCompressor work
