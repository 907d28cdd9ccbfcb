// The one font family of every text: Noto Sans CJK (Regular and Bold), with the regional face
// chosen by language: Japanese forms for "ja", Korean for "ko", simplified Chinese for
// "zh-CN"; Japanese otherwise (its Latin letters serve every other language).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct _TTF_Font;

namespace rt::font {

enum class Face { JP = 0, KR = 1, SC = 2 };

Face faceFor(const std::string& languageCode);

// The language of texts that do not name their own (set by the host from the device).
void setLanguage(const std::string& code);
const std::string& language();

// Folders searched for NotoSansCJK-Regular.ttc and NotoSansCJK-Bold.ttc, in order; setting
// them closes the faces open so far.
void setSearchPath(std::vector<std::string> dirs);
// The folders in use: those set, else searchPathFor(the app folder).
const std::vector<std::string>& searchPath();
// <appDir>/fonts/ first (where the browser and phone builds put theirs), then the folders
// fontconfig finds the family in, then Debian's folder of it.
std::vector<std::string> searchPathFor(const std::string& appDir);

// The face at a pixel size (the em square in pixels); null when the font files are missing
// (logged once). Each face and weight is opened once, on first use, and shared by every size:
// the font is at this size until the next call.
_TTF_Font* get(Face face, bool bold, int pixelSize);
// The file a face was opened from by get(); empty when not opened (or not found).
std::string fileOf(Face face, bool bold);
// Faces opened so far.
std::size_t openFaces();

}  // namespace rt::font
