#include "kdextractzip.h"

void KdExtractZip::setLinkAndRegedit()
{
    // Registration (shortcuts, uninstall entry, URL protocol) is added
    // separately; until then a successful installation registers nothing.
}
