#pragma once

#include <QString>
#include <QStringList>

// Start-up font configuration (fontconfig, on Linux).
//
// Parsing the system's configuration is the largest single cost of showing
// the first window: about fifty files, most of them tables that map font
// families to one another (metric-compatible aliases, per-script and generic
// family preferences). The installer names its one font family and aliases
// it itself, so it loads the system configuration without those tables and
// keeps everything else: the font and cache folders, the rendering settings
// (antialiasing, hinting, sub-pixel order, per-font tweaks), the user's and
// the administrator's own files, font selection, scanning and synthesis.
namespace KdFontConfig {

// The files of a conf.d folder that fontconfig would include (names that
// start with a digit and end in ".conf", in byte order), without the
// family-substitution (30-49) and generic-family (60-69) tables of the
// folder's numbering convention.
QStringList keptConfFiles(const QStringList &fileNames);

// Loads `configFile` with its "conf.d" include narrowed to keptConfFiles()
// and makes it fontconfig's current configuration. Returns false, leaving
// fontconfig alone, where the file cannot be read, has no conf.d include,
// or does not parse. Call it before anything uses fontconfig.
bool loadWithoutFamilyTables(const QString &configFile);

// The same for the system configuration, /etc/fonts/fonts.conf; does
// nothing (false) where the environment chooses a configuration itself
// (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT) or fontconfig is
// not used.
bool loadWithoutFamilyTables();

} // namespace KdFontConfig
