# Loading the DLL and the stand-ins under Wine; the module's version resource.
add_library(qv_win_support STATIC ${CMAKE_CURRENT_LIST_DIR}/common/win_support.cpp)
target_include_directories(qv_win_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/common)

# The 40 native names, compiled in from the list the export tables are checked against.
file(STRINGS ${QV_EXPORTS_FILE} _qv_names REGEX "[^ \t]")
list(TRANSFORM _qv_names REPLACE "^[ \t]*([^ \t]+)[ \t]*$" "\"\\1\",")
list(JOIN _qv_names "\n" _qv_names)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/exports_list.inc CONTENT "${_qv_names}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_EXPORTS_FILE})

qv_wine_gtest(win_loading_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/loading/loading_test.cpp
  LIBRARIES qv_win_support version
  DEPENDS qvkovirel_jni qvmx qvfpdd qvfpdd_no_led_ctrl qvfpdd_no_several)
target_include_directories(win_loading_test PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_compile_definitions(win_loading_test PRIVATE
  QV_VERSION="${PROJECT_VERSION}" QV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} QV_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  QV_VERSION_PATCH=${PROJECT_VERSION_PATCH} QV_VERSION_TWEAK=${PROJECT_VERSION_TWEAK})
