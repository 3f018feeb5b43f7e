#pragma once

#include <QString>

// Marks the running executable in the per-user Program Compatibility Assistant
// list. The key is opened, never created: false when it does not exist or
// the value cannot be written, with *error (when given) saying which.
bool markCompatibilityAssistantPersisted(QString *error = nullptr);
