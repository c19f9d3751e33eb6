/* jni_md.h for the Windows form: the JDK on the build machine ships Linux's, whose
   JNIEXPORT is a visibility attribute that mingw ignores. */
#ifndef QV_WIN_JNI_MD_H
#define QV_WIN_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
