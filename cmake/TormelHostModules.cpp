// Anchors the JUCE modules that tormel_host compiles; the library has no code of its own.
