# The load benchmark drives the independent test peer (a Python program beside the network tests).
target_compile_definitions(bench_network PRIVATE PEER_SCRIPT="${CMAKE_SOURCE_DIR}/tests/Network/peer.py")
