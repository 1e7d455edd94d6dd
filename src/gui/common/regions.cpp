#include "gui/common/regions.h"

#include <QComboBox>

namespace smsdesk::gui {

const QStringList& regionItems() {
  // One text of names separated by "\r\n", as the platform's client has always listed them.
  static const QStringList items = [] {
    const QString names = QStringLiteral(
        "北京\r\n上海\r\n天津\r\n山东\r\n福建\r\n安徽\r\n宁夏\r\n湖北\r\n河北\r\n辽宁\r\n湖南\r\n"
        "四川\r\n山西\r\n陕西\r\n江苏\r\n内蒙\r\n辽宁\r\n吉林\r\n甘肃\r\n江西\r\n河南\r\n云南\r\n"
        "广西\r\n重庆\r\n西藏\r\n海南\r\n广东\r\n浙江\r\n贵州\r\n黑龙江\r\n新疆\r\n澳门\r\n香港");
    QStringList list{QStringLiteral("默认")};
    list += names.split(QStringLiteral("\r\n"));
    return list;
  }();
  return items;
}

void fillRegionBox(QComboBox* box) {
  box->clear();
  for (int i = 0; i < regionItems().size(); ++i) box->addItem(regionItems().at(i), i);
  box->setCurrentIndex(0);
}

}  // namespace smsdesk::gui
