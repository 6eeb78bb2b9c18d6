# bench_gui runs the editor's compiled game: it links the game's units and embedded data.
target_link_libraries(bench_gui PRIVATE tessara_game)
