# A test-only AI denoiser library (identity, checking call order and sizes) as the target
# named, built into a folder of the tests' folder, with the compile definitions given; complete
# and without its entry here. The denoiser on it and on the test CUDA driver, each found first
# on the library path.
function(wek_fake_optix target folder)
  add_library(${target} SHARED fake_optix/fake_optix.cpp)
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "libnvoptix" SUFFIX ".so.1"
    LIBRARY_OUTPUT_DIRECTORY ${WEK_TEST_DIR}/${folder} CXX_VISIBILITY_PRESET hidden)
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src)
  target_link_libraries(${target} PRIVATE dl)
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
endfunction()
wek_fake_optix(wek_fake_optix fake-optix)
wek_fake_optix(wek_fake_optix_no_entry fake-optix-no-entry optixQueryFunctionTable=omitted_optixQueryFunctionTable)

set(driver_dir ${WEK_TEST_DIR}/fake-cuda-driver)
wek_add_gtest(convert_optix_tests SOURCES optix_denoiser_test.cpp denoiser_test_support.cpp
  LIBS wek_develop_cuda dl LOADS wek_fake_cuda_driver wek_fake_optix LIBRARY_PATH ${driver_dir}:${WEK_TEST_DIR}/fake-optix)
wek_add_gtest(convert_optix_absent_tests SOURCES optix_library_absent_test.cpp denoiser_test_support.cpp
  LIBS wek_develop_cuda dl LOADS wek_fake_cuda_driver LIBRARY_PATH ${driver_dir})
wek_add_gtest(convert_optix_no_entry_tests SOURCES optix_library_absent_test.cpp denoiser_test_support.cpp
  LIBS wek_develop_cuda dl LOADS wek_fake_cuda_driver wek_fake_optix_no_entry
  LIBRARY_PATH ${driver_dir}:${WEK_TEST_DIR}/fake-optix-no-entry)
if(TARGET convert_optix_absent_tests)
  target_compile_definitions(convert_optix_absent_tests PRIVATE WEK_OPTIX_EXPECTED=7804 WEK_OPTIX_CASE=NotOnTheLibraryPath)
  target_compile_definitions(convert_optix_no_entry_tests PRIVATE WEK_OPTIX_EXPECTED=7805 WEK_OPTIX_CASE=PresentWithoutItsEntry)
endif()
