#pragma once

#include <QStringList>

// The pages' style sheets ask for "Microsoft YaHei", a Windows font that
// covers both Chinese and Latin script. Where it is not installed, text is
// drawn with an installed font of the same kind, so each label needs one font
// instead of a Latin font plus a Chinese fallback, as on Windows.
namespace KdFonts {

// The installed fonts tried in place of "Microsoft YaHei", in order.
QStringList yaHeiStandIns();

// Registers the stand-ins; "Microsoft YaHei" itself still wins where it is
// installed. Needs the application object.
void substituteWindowsFonts();

} // namespace KdFonts
