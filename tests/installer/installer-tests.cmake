# The tests of ksvra: GoogleTest programs built with mingw-w64 and run under wine, one fresh
# wine prefix per test group. Included by installer/CMakeLists.txt.
set(KSVRA_TESTS ${KSVRA_TOP}/tests/installer)
enable_testing()

foreach(lib gtest gmock gtest_main)
  add_library(ksvra_${lib} STATIC IMPORTED)
  set_target_properties(ksvra_${lib} PROPERTIES
    IMPORTED_LOCATION ${KSVRA_DEPS}/lib/lib${lib}.a
    INTERFACE_INCLUDE_DIRECTORIES ${KSVRA_DEPS}/include)
endforeach()

# A library that carries only a version resource, read by the file-version tests.
add_library(ksvra_versioned SHARED ${KSVRA_TESTS}/fixtures/Versioned.c
                                   ${KSVRA_TESTS}/fixtures/Versioned.rc)
set_target_properties(ksvra_versioned PROPERTIES PREFIX "")

add_executable(ksvra_core_tests
  ${KSVRA_TESTS}/TestSupport.cpp
  ${KSVRA_TESTS}/AllocationCounter.cpp
  ${KSVRA_TESTS}/WideStringTest.cpp
  ${KSVRA_TESTS}/MessagesTest.cpp
  ${KSVRA_TESTS}/BoundedWaitTest.cpp
  ${KSVRA_TESTS}/DetectedDeviceTest.cpp
  ${KSVRA_TESTS}/XmlDocumentTest.cpp
  ${KSVRA_TESTS}/SystemQueriesTest.cpp
  ${KSVRA_TESTS}/RegistryKeyTest.cpp
  ${KSVRA_TESTS}/FileVersionTest.cpp
  ${KSVRA_TESTS}/ServiceTest.cpp
  ${KSVRA_TESTS}/DetectionDriverTest.cpp
  ${KSVRA_TESTS}/PresentDevicesTest.cpp
  ${KSVRA_TESTS}/ExportsTest.cpp
  ${KSVRA_TESTS}/PackageDescriptionTest.cpp
  ${KSVRA_TESTS}/StatusRulesTest.cpp
  ${KSVRA_TESTS}/InfFileTest.cpp
  ${KSVRA_TESTS}/PnpDriverInstallerTest.cpp
  ${KSVRA_TESTS}/RecordingClassDriverSetup.cpp
)
target_link_libraries(ksvra_core_tests PRIVATE ksvra_core ksvra_driver_image
  ksvra_gtest_main ksvra_gmock ksvra_gtest)
# The plug-in of the scenarios: the class-driver setup, which wine lacks, is a recorder.
add_subdirectory(${KSVRA_TESTS}/testbed ${CMAKE_BINARY_DIR}/testbed)
# What the scenarios lay out around the plug-in: the fixture tool, the object manager's
# stand-in, and two driver-update libraries that replace the system's by a DLL override.
add_executable(ksvra_fixture ${KSVRA_TESTS}/fixture/FixtureTool.cpp ${KSVRA_TESTS}/TestSupport.cpp)
target_include_directories(ksvra_fixture PRIVATE ${KSVRA_TESTS})
target_compile_definitions(ksvra_fixture PRIVATE
  KSVRA_DLL_NAME=L"ksvra.dll" KSVRA_HOST_NAME=L"ksvra_test_host.exe")
target_link_libraries(ksvra_fixture PRIVATE setupapi ole32)
target_link_options(ksvra_fixture PRIVATE -municode)
add_executable(ksvra_object_manager ${KSVRA_TESTS}/standins/ObjectManagerStandIn.cpp)
set_target_properties(ksvra_object_manager PROPERTIES OUTPUT_NAME ks_SMIS_CIMObjectManager)
target_link_options(ksvra_object_manager PRIVATE -municode)
foreach(fake FakeNewdev EmptyNewdev)
  add_library(ksvra_${fake} SHARED ${KSVRA_TESTS}/standins/${fake}.c)
  set_target_properties(ksvra_${fake} PROPERTIES PREFIX "" OUTPUT_NAME newdev
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakes/${fake}
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fakes/${fake})
  target_link_options(ksvra_${fake} PRIVATE -Wl,--kill-at)
endforeach()

# The setup host of the tests, in the plug-in's folder.
add_executable(ksvra_test_host ${KSVRA_TESTS}/host/TestSetupHost.cpp)
target_link_options(ksvra_test_host PRIVATE -municode)

target_compile_definitions(ksvra_core_tests PRIVATE
  KSVRA_DLL_NAME=L"$<TARGET_FILE_NAME:ksvra>"
  KSVRA_HOST_NAME=L"$<TARGET_FILE_NAME:ksvra_test_host>")
target_include_directories(ksvra_core_tests PRIVATE ${KSVRA_TESTS})
target_link_libraries(ksvra_core_tests PRIVATE ole32)
add_dependencies(ksvra_core_tests ksvra ksvra_versioned ksvra_test_host ksvra_testbed
  ksvra_fixture ksvra_object_manager ksvra_FakeNewdev ksvra_EmptyNewdev)

if(KSVRA_ARCH STREQUAL x86_64)
  set(KSVRA_WINE /usr/lib/wine/wine64 CACHE FILEPATH "wine loader for this width")
  set(KSVRA_GROUP_PREFIX installer-x64)
  set(KSVRA_WINEARCH win64)
else()
  set(KSVRA_WINE /usr/lib/wine/wine CACHE FILEPATH "wine loader for this width")
  set(KSVRA_GROUP_PREFIX installer-x86)
  set(KSVRA_WINEARCH win32)
endif()

# ksvra_wine_test(GROUP FILTER [VAR=VALUE...]): the tests FILTER selects, in a fresh prefix
# for GROUP, with the given environment (a LANG sets the prefix's system locale).
function(ksvra_wine_test group filter)
  add_test(NAME ${KSVRA_GROUP_PREFIX}.${group}
    COMMAND ${KSVRA_TESTS}/run-under-wine.sh ${KSVRA_WINE} ${KSVRA_WINEARCH}
            ${CMAKE_BINARY_DIR}/wine/template
            ${CMAKE_BINARY_DIR}/wine/${group} $<TARGET_FILE:ksvra_core_tests>
            --gtest_filter=${filter} --gtest_brief=1
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${KSVRA_GROUP_PREFIX}.${group} PROPERTIES
    LABELS "installer" TIMEOUT 600 SKIP_RETURN_CODE 77 ENVIRONMENT "${ARGN}")
endfunction()

ksvra_wine_test(rules
  "WideString*:Messages*:BoundedWait*:DetectedDevice*:Xml*:StatusRules*:TextProperties*:PnpRules*:InfRules*")
ksvra_wine_test(package "PackageDescription*:InstallDescription*")
ksvra_wine_test(inf "InfFileTest*:InfStartMenu.NoLinks*")
ksvra_wine_test(start-menu "InfStartMenu.Links*" KSVRA_WINDOWS_VERSION=nt40)
ksvra_wine_test(pnp "PnpDriverPackage*:PnpStagingFolder*")
ksvra_wine_test(system "SystemQueries*:RegistryKey*:FileVersion*" KSVRA_WINDOWS_VERSION=win10)
ksvra_wine_test(services "ServiceTest*")
ksvra_wine_test(detection "DetectionDriverTest*")
ksvra_wine_test(present-devices "PresentDevicesTest*")
ksvra_wine_test(exports "Exports*")
ksvra_wine_test(french-system "SystemQueries.UiLanguage*:FileVersion*:Messages*"
  LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 KSVRA_EXPECTED_UI_LANGUAGE=fr)
ksvra_wine_test(japanese-system "SystemQueries.UiLanguage*:Xml*"
  LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 KSVRA_EXPECTED_UI_LANGUAGE=ja)

# The scenarios: each lays out a package around the test build of the plug-in in a fresh
# prefix, runs the setup host on it and checks its output, the registry and the files.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(COMMAND ${Python3_EXECUTABLE} ${KSVRA_TESTS}/scenarios.py list ${KSVRA_ARCH}
  OUTPUT_VARIABLE KSVRA_SCENARIOS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KSVRA_TESTS}/scenarios.py)
separate_arguments(KSVRA_SCENARIOS)
foreach(scenario ${KSVRA_SCENARIOS})
  add_test(NAME ${KSVRA_GROUP_PREFIX}.scenario.${scenario}
    COMMAND ${Python3_EXECUTABLE} ${KSVRA_TESTS}/scenarios.py run ${scenario}
            --build ${CMAKE_BINARY_DIR} --wine ${KSVRA_WINE} --winearch ${KSVRA_WINEARCH}
            --arch ${KSVRA_ARCH}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${KSVRA_GROUP_PREFIX}.scenario.${scenario} PROPERTIES
    LABELS "installer" TIMEOUT 600 SKIP_RETURN_CODE 77)
endforeach()
