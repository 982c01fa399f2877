# The page of a check, tested in a real browser: headless Chromium driven by Node through
# playwright-core, and its JavaScript and CSS linted. The npm packages live in
# tests/page/node_modules (scripts/deps installs them from tests/page/package-lock.json).
find_package(nlohmann_json 3 REQUIRED)
add_executable(page_fixture support/page_fixture.cpp)
target_link_libraries(page_fixture PRIVATE test_fixtures polywind::page polywind::formats
                      nlohmann_json::nlohmann_json)

# The command that makes the pages, run as `CMD check FILE --html OUT` and `CMD check FILE
# --json`. The fixture program takes the same arguments with a report written beside the mesh,
# for trying the page without the check; it also writes the tori of exact counts.
set(POLYWIND_PAGE_COMMAND "$<TARGET_FILE:polywind-mesh>")

find_program(NODE_PROGRAM node)
set(page_tests ${CMAKE_CURRENT_SOURCE_DIR}/page)
set(page_data ${CMAKE_CURRENT_SOURCE_DIR}/data/page)
set(page_out ${PROJECT_BINARY_DIR}/page-tests)
if(NODE_PROGRAM)
  foreach(fixture twisted_band crowded_edge patchwork closed)
    add_test(NAME page.${fixture}
      COMMAND ${NODE_PROGRAM} ${page_tests}/page.test.mjs --command ${POLYWIND_PAGE_COMMAND}
              --mesh ${page_data}/${fixture}.txt --out ${page_out})
    set_tests_properties(page.${fixture} PROPERTIES LABELS browser TIMEOUT 180)
  endforeach()
  # A generated mesh of a million triangles: the page's size and its frame time, reported.
  add_test(NAME page.frame_time
    COMMAND ${NODE_PROGRAM} ${page_tests}/frame_time.test.mjs --command ${POLYWIND_PAGE_COMMAND}
            --generate $<TARGET_FILE:page_fixture> --triangles 1000000 --out ${page_out})
  set_tests_properties(page.frame_time PROPERTIES LABELS browser TIMEOUT 600 COST 50)
  # Pages at the counts where the page changes what it does (thresholds.test.mjs says which):
  # the drawn triangles' coarse shares, the thinned page, the panel's lists.
  foreach(group coarse whole panel)
    add_test(NAME page.thresholds.${group}
      COMMAND ${NODE_PROGRAM} ${page_tests}/thresholds.test.mjs --command ${POLYWIND_PAGE_COMMAND}
              --generate $<TARGET_FILE:page_fixture> --group ${group} --out ${page_out})
    set_tests_properties(page.thresholds.${group} PROPERTIES LABELS browser TIMEOUT 900)
  endforeach()
  # The longest start first, so that a run on a few processors does not end on one of them.
  set_tests_properties(page.thresholds.whole PROPERTIES COST 200)
  set_tests_properties(page.thresholds.coarse PROPERTIES COST 100)
  add_test(NAME page.lint COMMAND ${NODE_PROGRAM} ${page_tests}/lint.mjs)
  set_tests_properties(page.lint PROPERTIES LABELS lint TIMEOUT 120)
else()
  message(WARNING "node not found: the page's browser tests and lint are not registered "
                  "(scripts/deps installs Node.js)")
endif()
