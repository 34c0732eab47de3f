# Configures and builds the Debug (address, leak and undefined-behaviour
# sanitizer) copy of heatramp, grainmix, agematx and agefit that the fuzz test
# runs; an existing copy is only brought up to date.
if(NOT EXISTS ${BUILD_DIR}/CMakeCache.txt)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BUILD_DIR} -DCMAKE_BUILD_TYPE=Debug
      -DFAULTHEAT_TESTS=OFF -DFAULTHEAT_BENCH=OFF -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the sanitizer build in ${BUILD_DIR} failed")
  endif()
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target heatramp grainmix agematx agefit -j 4
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the sanitizer copy of heatramp, grainmix, agematx and agefit failed")
endif()
