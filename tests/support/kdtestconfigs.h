#pragma once

// Install configurations for tests: writing one with given settings, and
// the configurations the installer must refuse (and a few it must take),
// shared by the build-time checker's test and the run-time reader's tests so
// that both apply one set of rules.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace KdTest {

using ConfigSettings = QList<QPair<QString, QString>>;

// A configuration with the settings (element, text) in this order; `raw`
// goes verbatim before them.
QByteArray configXml(const ConfigSettings &settings, const QString &raw = QString());
// Writes configXml(settings) to path, making its folders.
bool writeConfig(const QString &path, const ConfigSettings &settings);

namespace ConfigRules {

// The settings of a usable configuration; "KdCfgApp" is the main
// executable's name, which a test may replace by a unique one.
ConfigSettings usableSettings();

// The usable configuration with one element's text replaced (`element`
// absent from it: added), or with the element left out when `remove`.
// `raw` goes verbatim before the settings.
QByteArray configWith(const QString &element, const QString &text, bool remove = false,
                      const QString &raw = QString());

// Columns: xml (the file; empty: no file at all), named (what the problem
// must name; empty: the configuration is usable).
void addRows(bool withUsable);

} // namespace ConfigRules

} // namespace KdTest
