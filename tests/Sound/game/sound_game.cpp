// The sound test game has no scripts of its own: its tests drive the audio builtins directly.
