# The fuzz preset's programs (clang, libFuzzer with ASan and UBSan; scripts/fuzz runs them): one
# per decoder of bytes a peer or the link can send, and the whole receive of a transfer over a
# real file channel. Each links the whole product; "fuzzers" builds them all. Their seed corpora
# are tests/fuzz/corpus/<name>.
set(QUILLBAY_FUZZERS
  frame_header            # the session stream: frame headers, limits, the factory's packets
  session_packets         # Hello, pairing, State, DISC, PING and PONG, CLIP
  file_transfer_packet    # the sixteen file-transfer packet types
  clipboard_formats       # text, RTF and HTML to and from their clipboard blocks
  dib                     # DIB rule and conversion
  png                     # PNG rule and decoding
  settings                # connection settings, pairings file, pairing records
  console_command         # the peer console's command lines and arguments
  dns_message             # multicast DNS from the link
  probe_message           # reachability probes from the link
  file_receive)           # a whole receive over a file channel
add_custom_target(fuzzers)
foreach(name ${QUILLBAY_FUZZERS})
  add_executable(${name}_fuzzer tests/fuzz/${name}_fuzzer.cpp)
  target_link_libraries(${name}_fuzzer PRIVATE quillbay_ui)
  target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${name}_fuzzer)
endforeach()
target_sources(file_receive_fuzzer PRIVATE tests/network/support/loopback_sockets.cpp
                                           tests/network/support/tls_test_identity_posix.cpp)
