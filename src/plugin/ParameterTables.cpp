#include "ParameterTables.h"

const std::array<ContinuousParameterSpec, numContinuousParameters> continuousParameters { {
    { "feel", "Feel", 0.0f, 100.0f, 40.0f, " %" },
    { "sustain", "Sustain", 0.0f, 100.0f, 78.6f, " %" },
    { "tape", "Tape", 0.0f, 100.0f, 80.0f, " %" },
    { "width", "Width", 0.0f, 100.0f, 80.0f, " %" },
    { "fit", "Fit", 0.0f, 100.0f, 50.0f, " %" },
    { "space", "Space", 0.0f, 100.0f, 59.8f, " %" },
    { "output", "Output", -18.0f, 6.0f, 0.0f, " dB" },
    { "attack", "Attack", 2.0f, 60.0f, 18.0f, " ms" },
    { "release", "Release", 60.0f, 800.0f, 240.0f, " ms" },
    { "sustainBlend", "Sustain blend", 0.0f, 100.0f, 85.0f, " %" },
    { "detector", "Detector low cut", 30.0f, 200.0f, 90.0f, " Hz" },
    { "lag", "Double lag", 8.0f, 80.0f, 40.7f, " ms" },
    { "drift", "Double drift", 0.0f, 100.0f, 42.6f, " %" },
    { "doubleBlend", "Double blend", 0.0f, 100.0f, 25.0f, " %" },
    { "tapeOutput", "Tape trim", -24.0f, 6.0f, -3.0f, " dB" },
    { "focus", "Fit focus", 600.0f, 3200.0f, 1600.0f, " Hz" },
    { "fitWarmth", "Fit warmth", -3.0f, 3.0f, 0.0f, " dB" },
    { "bite", "Fit bite", -3.0f, 3.0f, -0.5f, " dB" },
    { "bloom", "Bloom", 0.0f, 100.0f, 65.0f, " %" },
    { "predelay", "Pre-delay", 0.0f, 100.0f, 32.0f, " ms" },
    { "decay", "Decay", 0.4f, 5.0f, 1.8f, " s" },
    { "warmth", "Tail warmth", 1800.0f, 10000.0f, 4800.0f, " Hz" },
    { "lowcut", "Wet low cut", 60.0f, 400.0f, 180.0f, " Hz" },
} };

const std::array<const char*, numModuleToggles> moduleToggleIds { "sustainOn", "tapeOn", "widthOn", "fitOn", "spaceOn" };

const std::array<const char*, numLiftParameters> liftParameterIds { "liftOn", "liftBoost", "liftBody", "liftCharacter" };

const std::array<float, numLiftParameters> liftDefaults { 0.0f, 3.0f, 0.0f, 0.0f };

const std::array<const char*, 35> sharedParameterIds {
    "feel",
    "sustain",
    "tape",
    "width",
    "fit",
    "space",
    "output",
    "attack",
    "release",
    "sustainBlend",
    "detector",
    "lag",
    "drift",
    "doubleBlend",
    "tapeOutput",
    "focus",
    "fitWarmth",
    "bite",
    "bloom",
    "predelay",
    "decay",
    "warmth",
    "lowcut",
    "sustainOn",
    "tapeOn",
    "widthOn",
    "fitOn",
    "spaceOn",
    "power",
    "liftOn",
    "liftBoost",
    "liftBody",
    "liftCharacter",
    "character",
    "liftDestination"
};
