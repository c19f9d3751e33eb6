# trc3dump on the Windows form's own trace, under Wine: the DLL writes the trace (real
# registry, the clock seam of this program), trc3dump.exe sums it up and draws its page.
qv_wine_gtest(win_tracetool_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tracetool/tracetool_test.cpp
  LIBRARIES qv_win_module_fixture qv_win_tracing trc3_views
  DEPENDS qvkovirel_jni qvmx trc3dump
  RESOURCE_LOCK wine_registry)
