# The editor and everything under src/ read the limiter only through the
# processor's read-only view: no source there may use the engine access that
# the tests and benchmarks have (processor/EngineAccess.h).
#   cmake -DSOURCE_DIR=<repository>/src -P CheckEngineAccess.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(offenders "")
foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    if(name STREQUAL "EngineAccess.h")
        continue()
    endif()
    file(STRINGS "${source}" lines REGEX "processor/EngineAccess\\.h|ProcessorEngineAccess::")
    if(lines)
        list(APPEND offenders "${source}")
    endif()
endforeach()
if(offenders)
    message(FATAL_ERROR "These sources reach the limiter engine past the processor's view (use getLimiter()):\n  ${offenders}")
endif()
