#include "ui/ioconfig/IoConfigWidget.h"

#include "kernel/VstPlugin.h"
#include "ui/ioconfig/IoConfigQuery.h"

namespace Znt
{
void IoConfigWidget::applyConfiguration()
{
    IoConfigQuery::apply(plugin, *configuration);
}
} // namespace Znt
