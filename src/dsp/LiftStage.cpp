// placeholder: filled in by the LiftStage work
