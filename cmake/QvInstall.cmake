# `cmake --install <build> --prefix P`: what a user needs to run the module, in one prefix.
#   lib/         the module and the kit stand-ins (processing and reader libraries);
#                lib/fprint/ the reader library over libfprint (Linux)
#   share/java/  the jar of the Java classes (on Linux the one that carries the module too)
#   bin/         trc3dump (and, in the Windows form, the DLLs: Windows finds them beside)
# List here anything else that ships (a new reader library, a tool).
include_guard(GLOBAL)
install(TARGETS qvkovirel_jni qvmx qvfpdd trc3dump
  LIBRARY DESTINATION lib
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
if(QV_WINDOWS)
  install_jar(qvkovirel_java DESTINATION share/java)
else()
  install(FILES ${QV_SELF_JAR} DESTINATION share/java)
endif()
# The reader library over libfprint (Linux): lib/fprint/libqvfpdd.so, chosen by putting
# lib/fprint before lib on LD_LIBRARY_PATH.
if(TARGET qvfprint)
  install(TARGETS qvfprint LIBRARY DESTINATION lib/fprint)
endif()
