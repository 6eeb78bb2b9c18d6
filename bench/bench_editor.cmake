# bench_editor drives the editor's own compiled scripts: it links the program's game (tessara_game).
target_link_libraries(bench_editor PRIVATE tessara_game)
