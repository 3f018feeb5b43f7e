#pragma once

// Marks the running executable in the per-user Program Compatibility Assistant
// list. The key is opened, never created: false when it does not exist,
// otherwise whether the value was written.
bool markCompatibilityAssistantPersisted();
