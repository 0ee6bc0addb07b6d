// Fuzz target: the controller's parameter calls with any id, value and text: parameter infos,
// value to text and back, text parsing, plain/normalised conversions, setParamNormalized.
//
// Input: a list of operations, one byte each followed by its arguments. Results must stay in
// 0..1, never NaN, texts must end inside their 128 units, and a text the plug-in wrote must
// read back to a value that writes the same text.
#include "fuzz/FuzzSupport.h"

#include "framework/vst3/abi/Vst3Text.h"

#include <cmath>

using namespace duvant::fuzz;

namespace {

bool IsUnit(double v) { return v >= 0.0 && v <= 1.0; }

bool Terminated(const TChar* text) {
    for (int i = 0; i < 128; ++i)
        if (text[i] == 0) return true;
    return false;
}

// Text from the fuzzer: ASCII-ish digits, signs and labels most of the time, any units else;
// not always terminated inside the 128 units.
void TextFrom(FuzzReader& in, String128& text) {
    static const char kAlphabet[] = "0123456789.-+eE ,dBmsecHz%:1OnOfInfNaNOversampling \t";
    const uint8_t len = in.Byte();
    const bool raw = (len & 0x80) != 0;
    const int n = len & 0x7F;  // up to 127 units, so 128 with no terminator when bit 6 says
    for (int i = 0; i < n; ++i) {
        const uint8_t b = in.Byte();
        text[i] = raw ? static_cast<TChar>(b | (in.Byte() << 8)) : static_cast<TChar>(kAlphabet[b % (sizeof kAlphabet - 1)]);
    }
    for (int i = n; i < 128; ++i) text[i] = (len & 0x40) && n == 127 ? u'7' : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PluginUnderTest* p = new PluginUnderTest;  // one instance for every run, like a host
    IEditController* ec = p->ctrl;
    FuzzReader in(data, size);
    int ops = 0;
    while (!in.Empty() && ops++ < 256) {
        switch (in.Byte() % 8) {
            case 0: {
                ParameterInfo info;
                std::memset(&info, 0xAB, sizeof info);
                const int32 index = static_cast<int32>(in.Byte() < 200 ? in.Byte() % 30 - 1 : static_cast<int32>(in.U32()));
                if (ec->vtbl->getParameterInfo(ec, index, &info) == kResultOk) {
                    DUVANT_FUZZ_CHECK(Terminated(info.title) && info.title[0] != 0);
                    DUVANT_FUZZ_CHECK(Terminated(info.shortTitle) && Terminated(info.units));
                    DUVANT_FUZZ_CHECK(IsUnit(info.defaultNormalizedValue));
                }
                break;
            }
            case 1: {
                const ParamID id = in.Id();
                const double v = in.Value();
                String128 text;
                std::memset(text, 0xCD, sizeof text);
                if (ec->vtbl->getParamStringByValue(ec, id, v, text) != kResultOk) break;
                DUVANT_FUZZ_CHECK(Terminated(text));
                // What the plug-in writes, it reads back, and the value writes the same text.
                ParamValue back = -1.0;
                DUVANT_FUZZ_CHECK(ec->vtbl->getParamValueByString(ec, id, text, &back) == kResultOk);
                DUVANT_FUZZ_CHECK(IsUnit(back));
                String128 again;
                DUVANT_FUZZ_CHECK(ec->vtbl->getParamStringByValue(ec, id, back, again) == kResultOk);
                DUVANT_FUZZ_CHECK(std::memcmp(text, again, sizeof(TChar) * (std::char_traits<char16_t>::length(text) + 1)) == 0);
                break;
            }
            case 2: {
                const ParamID id = in.Id();
                String128 text;
                TextFrom(in, text);
                ParamValue v = -7.0;
                if (ec->vtbl->getParamValueByString(ec, id, text, &v) == kResultOk) DUVANT_FUZZ_CHECK(IsUnit(v));
                break;
            }
            case 3: {
                const ParamID id = in.Id();
                const double plain = ec->vtbl->normalizedParamToPlain(ec, id, in.Value());
                DUVANT_FUZZ_CHECK(std::isfinite(plain));
                // The plain value maps back into 0..1.
                DUVANT_FUZZ_CHECK(IsUnit(ec->vtbl->plainParamToNormalized(ec, id, plain)));
                break;
            }
            case 4: {
                const ParamID id = in.Id();
                DUVANT_FUZZ_CHECK(IsUnit(ec->vtbl->plainParamToNormalized(ec, id, in.Value())));
                break;
            }
            case 5: {
                const ParamID id = in.Id();
                ec->vtbl->setParamNormalized(ec, id, in.Value());
                DUVANT_FUZZ_CHECK(IsUnit(ec->vtbl->getParamNormalized(ec, id)));
                break;
            }
            case 6: {
                // Text in, then the value it gave back out as text.
                const ParamID id = in.Id();
                String128 text;
                TextFrom(in, text);
                ParamValue v = -7.0;
                if (ec->vtbl->getParamValueByString(ec, id, text, &v) != kResultOk) break;
                String128 shown;
                DUVANT_FUZZ_CHECK(ec->vtbl->getParamStringByValue(ec, id, v, shown) == kResultOk);
                DUVANT_FUZZ_CHECK(Terminated(shown));
                break;
            }
            default: {
                // Null out-pointers must be refused, not written.
                const ParamID id = in.Id();
                String128 text{};
                DUVANT_FUZZ_CHECK(ec->vtbl->getParamStringByValue(ec, id, in.Value(), nullptr) != kResultOk);
                DUVANT_FUZZ_CHECK(ec->vtbl->getParamValueByString(ec, id, text, nullptr) != kResultOk);
                DUVANT_FUZZ_CHECK(ec->vtbl->getParamValueByString(ec, id, nullptr, nullptr) != kResultOk);
                DUVANT_FUZZ_CHECK(ec->vtbl->getParameterInfo(ec, 0, nullptr) != kResultOk);
                break;
            }
        }
    }
    return 0;
}
