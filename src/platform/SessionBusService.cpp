#include "SessionBusService.h"

bool SessionBusService::fitsTextLimit(QStringView text)
{
    // No UTF-16 code unit takes less than a byte in UTF-8: a longer text is
    // not converted at all.
    return text.size() <= maxTextBytes && text.toUtf8().size() <= maxTextBytes;
}
