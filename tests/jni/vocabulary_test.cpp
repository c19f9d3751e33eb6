// The Java side of the kit's vocabulary against the codes declared once in include/kit:
// every record format constant, format enum and reader parameter the Java classes spell
// out must carry the header's value, and none may be missing on either side; the reader
// statuses the api layer names carry the header's values.
#include <gtest/gtest.h>
#include <jni.h>

#include <map>
#include <string>

#include "harness/jvm.h"
#include "harness/objects.h"
#include "kit/formats.h"
#include "kit/qvfpdd_api.h"
#include "qvmx_kit.h"

namespace qvtest {
namespace {

using Codes = std::map<std::string, uint32_t>;

// Each enum constant of `cls` by name, with the int its `accessor` gives.
Codes EnumInts(const char* cls, const char* accessor) {
  JNIEnv* env = Env();
  Codes out;
  jclass c = FindClass(cls);
  if (!c) return out;
  const std::string values_sig = std::string("()[L") + cls + ";";
  jmethodID values = env->GetStaticMethodID(c, "values", values_sig.c_str());
  jmethodID get = env->GetMethodID(c, accessor, "()I");
  jmethodID name = env->GetMethodID(c, "name", "()Ljava/lang/String;");
  if (!values || !get || !name) {
    CheckNoException(cls);
    return out;
  }
  auto all = static_cast<jobjectArray>(env->CallStaticObjectMethod(c, values));
  if (CheckNoException("values()")) return out;
  const jsize n = env->GetArrayLength(all);
  for (jsize i = 0; i < n; ++i) {
    jobject e = env->GetObjectArrayElement(all, i);
    auto label = static_cast<jstring>(env->CallObjectMethod(e, name));
    if (CheckNoException("name()")) break;
    const jint value = env->CallIntMethod(e, get);
    if (CheckNoException(accessor)) break;
    const char* chars = env->GetStringUTFChars(label, nullptr);
    if (!chars) break;
    out[chars] = static_cast<uint32_t>(value);
    env->ReleaseStringUTFChars(label, chars);
    env->DeleteLocalRef(label);
    env->DeleteLocalRef(e);
  }
  return out;
}

// The static int fields of `cls` named in `expected`, read by those names.
Codes StaticInts(const char* cls, const Codes& expected) {
  JNIEnv* env = Env();
  Codes out;
  jclass c = FindClass(cls);
  if (!c) return out;
  for (const auto& [field, value] : expected) {
    jfieldID f = env->GetStaticFieldID(c, field.c_str(), "I");
    if (!f) {
      CheckNoException(field.c_str());
      continue;
    }
    out[field] = static_cast<uint32_t>(env->GetStaticIntField(c, f));
  }
  return out;
}

const Codes kTemplateFormats = {{"ANSI_378", QVMX_FMD_ANSI_378}, {"ISO_19794_2", QVMX_FMD_ISO_19794_2}};
const Codes kImageFormats = {{"ANSI_381", QVMX_FID_ANSI_381}, {"ISO_19794_4", QVMX_FID_ISO_19794_4}};

TEST(KitVocabulary, JavaFormatCodesAreTheHeaders) {
  const Codes constants = {{"FMD_ANSI_378", QVMX_FMD_ANSI_378},
                           {"FMD_ISO_19794_2", QVMX_FMD_ISO_19794_2},
                           {"FID_ANSI_381", QVMX_FID_ANSI_381},
                           {"FID_ISO_19794_4", QVMX_FID_ISO_19794_4}};
  EXPECT_EQ(StaticInts("com/quenvora/kovirel/jni/Formats", constants), constants);
  EXPECT_EQ(EnumInts("com/quenvora/kovirel/api/TemplateFormat", "code"), kTemplateFormats);
  EXPECT_EQ(EnumInts("com/quenvora/kovirel/api/ImageFormat", "code"), kImageFormats);
}

// The api layer reads the view count of a record itself, choosing the header layout by the
// format code: a code it spells differently from the header would read every record of that
// format as one view.
TEST(KitVocabulary, JavaRecordReaderKnowsEveryHeaderFormat) {
  jbyteArray record = NewBytes(Bytes(40, 7));  // every byte a view count of 7
  for (const Codes* formats : {&kTemplateFormats, &kImageFormats}) {
    for (const auto& [name, code] : *formats) {
      SCOPED_TRACE(name);
      EXPECT_EQ(CallStaticInt("com/quenvora/kovirel/api/Records", "viewCount", "(I[B)I",
                              static_cast<jint>(code), record),
                7);
    }
  }
}

TEST(KitVocabulary, JavaReaderParametersAreTheHeaders) {
  const Codes ids = {{"SENSITIVITY", QVFPDD_PARAM_SENSITIVITY},
                     {"LED_BRIGHTNESS", QVFPDD_PARAM_BRIGHTNESS},
                     {"LIVENESS_CHECK", QVFPDD_PARAM_LIVENESS},
                     {"UNIQUE_ID", QVFPDD_PARAM_UNIQUE_ID},
                     {"TEST_MODE", QVFPDD_PARAM_TEST_MODE}};
  EXPECT_EQ(EnumInts("com/quenvora/kovirel/api/ReaderParameter", "id"), ids);
  Codes sizes;
  for (const auto& [name, id] : ids) sizes[name] = qvfpdd_parameter_size(id);
  EXPECT_EQ(EnumInts("com/quenvora/kovirel/api/ReaderParameter", "size"), sizes);
}

// Each row's status as the api layer names it, against the header's value.
void ExpectJavaStatuses(const Codes& statuses) {
  const Codes java = EnumInts("com/quenvora/kovirel/api/StatusCode", "code");
  for (const auto& [name, code] : statuses) {
    SCOPED_TRACE(name);
    auto it = java.find(name);
    ASSERT_NE(it, java.end());
    EXPECT_EQ(it->second, code);
  }
}

// The statuses of the reader interface as the api layer names them (it names the module's and
// the processing library's too).
TEST(KitVocabulary, JavaReaderStatusesAreTheHeaders) {
  ExpectJavaStatuses({{"MORE_DATA", QVFPDD_MORE_DATA},
                      {"READER_NOT_INITIALIZED", QVFPDD_E_NOT_INITIALIZED},
                      {"READER_INVALID_PARAMETER", QVFPDD_E_INVALID_PARAMETER},
                      {"NO_DEVICE", QVFPDD_E_NO_DEVICE},
                      {"INVALID_HANDLE", QVFPDD_E_INVALID_HANDLE},
                      {"BUSY", QVFPDD_E_BUSY},
                      {"READER_NOT_SUPPORTED", QVFPDD_E_NOT_SUPPORTED},
                      {"NOT_STREAMING", QVFPDD_E_NOT_STREAMING}});
}

// The processing stand-in's own statuses, which the api layer names so a caller can switch on
// them (a status added to the library and not to the layer came back as UNKNOWN).
TEST(KitVocabulary, JavaProcessingStatusesAreTheStandInsHeader) {
  ExpectJavaStatuses({{"INVALID_PARAMETER", QVMX_E_INVALID_PARAMETER},
                      {"NOT_SUPPORTED", QVMX_E_NOT_SUPPORTED},
                      {"BAD_RECORD", QVMX_E_BAD_RECORD},
                      {"NO_VIEW", QVMX_E_NO_VIEW},
                      {"STATE", QVMX_E_STATE},
                      {"NO_MINUTIAE", QVMX_E_NO_MINUTIAE},
                      {"MORE_TEMPLATES", QVMX_E_MORE_TEMPLATES},
                      {"TOO_LARGE", QVMX_E_TOO_LARGE}});
}

}  // namespace
}  // namespace qvtest
