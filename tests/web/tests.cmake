# Every test program of the WebAssembly build reads files through the web
# platform's file source; under node, this one serves the real file system.
# The web platform's own tests: its serial port and port list over a
# scripted relay, with the link's rule for a device that came back.
pg_test_area(web DEPS pg_test_support pg_platform pg_link)

foreach(area core product package link target programmer cli whole_in_process)
  if(TARGET test_${area})
    target_link_options(test_${area} PRIVATE --pre-js ${CMAKE_CURRENT_LIST_DIR}/node_file_source.js)
  endif()
endforeach()

# The page's serial relay (web/site/relays.js) under node's own test runner,
# over scripted Web Serial ports (tests/web/scripted_serial.mjs).
add_test(NAME relays_js
         COMMAND ${PG_NODE} --test relays_stream_test.mjs relays_reconnect_test.mjs
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(relays_js PROPERTIES TIMEOUT 120)

# What the page tells an owner at a run's end (web/site/outcome.js), in every language.
add_test(NAME page_outcome_js
         COMMAND ${PG_NODE} --test outcome_test.mjs
         WORKING_DIRECTORY ${CMAKE_CURRENT_LIST_DIR})
set_tests_properties(page_outcome_js PROPERTIES TIMEOUT 120)
