// placeholder: filled in by the TapeDoubleStage work
