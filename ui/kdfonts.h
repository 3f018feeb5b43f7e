#pragma once

#include <QString>
#include <QStringList>

// The pages' style sheets ask for "Microsoft YaHei", a Windows font that
// covers both Chinese and Latin script, and Windows draws every other text in
// it too. Where it is not installed, text is drawn with an installed font of
// the same kind, so each label needs one font instead of a Latin font plus a
// Chinese fallback, as on Windows.
namespace KdFonts {

// The installed fonts tried in place of "Microsoft YaHei", in order.
QStringList yaHeiStandIns();

// The default font's size: Windows' 9 points at 96 dots per inch.
constexpr int defaultPixelSize = 12;

// Makes "Microsoft YaHei" name the first installed stand-in where it is not
// installed itself (it still wins where it is), and makes it the default font
// at defaultPixelSize. Needs the application object; call it before any text
// is laid out, so no font is loaded for the toolkit's own default.
void substituteWindowsFonts();

// The installed family drawn for "Microsoft YaHei" after the call above:
// itself, a stand-in, or empty when neither is installed.
QString yaHeiFamily();

} // namespace KdFonts
