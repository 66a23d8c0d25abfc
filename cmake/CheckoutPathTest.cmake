# Configures the project from a path below directories named like the folders the library
# source filter leaves out (tests, bench, fuzz, tools) and checks that the libraries keep their
# sources. Run by CTest:
#   cmake -DSOURCE_DIR=<checkout> -DWORK_DIR=<scratch> -DGENERATOR=<generator> -P CheckoutPathTest.cmake

foreach(variable SOURCE_DIR WORK_DIR GENERATOR)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set.")
    endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
set(parent ${WORK_DIR}/tests/bench/fuzz/tools)
file(MAKE_DIRECTORY ${parent})
file(CREATE_LINK ${SOURCE_DIR} ${parent}/checkout SYMBOLIC)

execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${parent}/checkout -B ${WORK_DIR}/build -G ${GENERATOR} -DKESTRANE_TESTS=OFF
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Configuring from ${parent}/checkout failed:\n${output}")
endif()

# A source at the top of a folder and one in a sub-folder, each compiled into its library.
file(STRINGS ${WORK_DIR}/build/build.ninja compiled REGEX "^build .*\\.o: ")
foreach(source support/Precondition.cpp core/cli/App.cpp)
    string(REGEX MATCH "/checkout/${source}" found "${compiled}")
    if(NOT found)
        message(FATAL_ERROR "${source} is not compiled when the checkout lies below ${parent}.")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
