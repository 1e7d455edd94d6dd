// The region filter of the number requests: "默认" then the 33 region names, as the combo
// boxes `组合框_地区` (number page) and `组合框_地区1` (send page) list them.
#pragma once

#include <QStringList>

class QComboBox;

namespace smsdesk::gui {

// "默认" first (value 0), then the names with the values 1 to 33. "辽宁" stands twice.
const QStringList& regionItems();
// Replaces the box's items with regionItems() and selects "默认".
void fillRegionBox(QComboBox* box);

}  // namespace smsdesk::gui
