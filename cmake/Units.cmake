# Adds each child folder of the current source folder that has a CMakeLists.txt, so a unit
# joins the build by existing and no shared file lists the units.
function(exhibra_add_child_units)
    file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT _children)
    foreach(_child IN LISTS _children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child}
           AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
            add_subdirectory(${_child})
        endif()
    endforeach()
endfunction()

# Registers a GoogleTest executable's cases with CTest. Cases are listed when CTest runs, with
# room for a slow start (sanitizers, a loaded machine), not while building. Labels are set on
# the tests folder with set_property(DIRECTORY PROPERTY LABELS ...): a list handed through
# gtest_discover_tests keeps only its first label. A parameterised case is named by its name
# alone, not by its printed value: a value printed as bytes holds addresses that change each
# run. A test executable's files are compiled a few at a time in one unit: most of each file's
# compile time is the headers it shares with the others, so names at file scope must differ
# between the files of one executable.
function(exhibra_add_gtest target)
    cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
    if(EXHIBRA_UNITY_TESTS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
    endif()
    set(_properties)
    if(ARG_TIMEOUT)
        set(_properties PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
        ${_properties})
endfunction()

# A unit's library: target exhibra_<unit>, alias exhibra::<unit>, headers included as
# "<unit folder>/<file>.h" from src/.
function(exhibra_add_library unit)
    add_library(exhibra_${unit} ${ARGN})
    add_library(exhibra::${unit} ALIAS exhibra_${unit})
    target_include_directories(exhibra_${unit} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
