// DUVANT::WriteState and ReadState: editor size and scale, then the 27 plain values.
#include "plugin/DUVANT.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace duvant {

bool DUVANT::WriteState(StateBuffer& chunk) {
    const bool editorOk = WriteEditorState(chunk);
    const bool paramsOk = SerializeParams(chunk);
    return editorOk && paramsOk;
}

int DUVANT::ReadState(const StateBuffer& chunk, int startPos) {
    const int pos = ReadEditorState(chunk, startPos);
    if (pos < 0) return UnserializeParams(chunk, pos);  // reads nothing, reports all

    // A stored NaN would pass the range constraint; the parameter keeps its value instead.
    // The values are copied with each NaN replaced before the usual restore reads them.
    std::vector<uint8_t> bytes(chunk.GetData() + pos, chunk.GetData() + chunk.Size());
    StateBuffer values(bytes.data(), static_cast<int>(bytes.size()));
    StateBuffer cleaned;
    int at = 0;
    for (int i = 0; i < NParams(); ++i) {
        double v = 0.0;
        const int next = values.Get(&v, at);
        if (next < 0) break;
        if (std::isnan(v)) v = GetParam(i)->Value();
        cleaned.Put<double>(v);
        at = next;
    }
    cleaned.PutBytes(bytes.data() + at, static_cast<int>(bytes.size()) - at);

    const int end = UnserializeParams(cleaned, 0);
    return end < 0 ? -1 : pos + end;
}

}  // namespace duvant
