/*
 * Shows the platform's HTTP interface as a read-only text in a window of its own. The text is a
 * constant with a placeholder for the host; developerDocument fills in the line address and the
 * constructor puts the result in the text box. The address is taken once, so an open window keeps
 * the one it was built with.
 */
#include "gui/account/developer_doc_window.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "gui/common/control_names.h"

namespace smsdesk::gui {

namespace {

// A raw string, so line breaks and quotes stand as typed; it ends at the first closing bracket
// followed by a double quote, a pair the text itself must not contain.
const char kDocument[] = R"(开发者API说明

接口统一编码：UTF-8
接口调用方式： GET
返回格式：成功返回 1|数据，失败返回 0|失败原因

一、用户登陆
方法：sign
调用地址：http://服务器IP:8000/api/sign?username=用户名&password=密码
参数：
  1. username：用户名
  2. password：密码
返回：
  成功：1|token
  失败：0|失败信息
示例：
  http://服务器IP:8000/api/sign?username=test&password=123456
  成功返回：1|3f8a2c9e41d07b56e2a9c1f04d8b7e63
  失败返回：0|用户名错误，密码错误

二、查询余额
方法：yh_gx
调用地址：http://服务器IP:8000/api/yh_gx?token=登陆返回的token
参数：
  1. token：登陆返回的token
返回：
  成功：1|余额|可提现余额
  失败：0|错误信息

三、获取手机号码
方法：yh_qh
调用地址：http://服务器IP:8000/api/yh_qh?id=项目ID&operator=0&Region=0&card=0&phone=&loop=1&token=登陆返回的token
参数：
  1. id：项目ID（在客户端中查看）
  2. operator：运营商，0 默认，1 移动，2 联通，3 电信
  3. Region：归属地，0 默认，或填写地区名称（例如 上海）获取该地区的号码
  4. card：卡型，0 默认，1 虚拟运营商，2 实卡
  5. phone：要再次获取的手机号码（获取新号码时留空）
  6. loop：1 过滤已做过的号码，2 不过滤（循环使用号码时需要）
  7. token：登陆返回的token
返回：
  成功：1|获取到的手机号
  失败：0|错误信息

四、获取验证码
方法：yh_qm
调用地址：http://服务器IP:8000/api/yh_qm?id=项目ID&phone=手机号码&t=开发者用户名&token=登陆返回的token
参数：
  1. id：项目ID
  2. phone：yh_qh 获取到的手机号码
  3. t：开发者用户名
  4. token：登陆返回的token
返回：
  成功：1|短信内容
  失败：0|错误信息
说明：获取到验证码后号码自动释放，无需再释放或加黑。建议每5秒调用一次，最多调用300秒。

五、发短信上传
方法：fdx_tj
调用地址：http://服务器IP:8000/api/fdx_tj?id=项目ID&phone=手机号码&send=接收号码&content=短信内容&token=登陆返回的token
参数：
  1. id：项目ID
  2. phone：手机号码
  3. send：发送到的号码（只支持106开头的服务号码）
  4. content：短信内容（不能含中文）
  5. token：登陆返回的token
返回：
  成功：1|发送内容提交成功等待卡商发送短信
  失败：0|错误信息
说明：发送结果通过 yh_qm 获取。

六、加黑手机号
方法：yh_lh
调用地址：http://服务器IP:8000/api/yh_lh?id=项目ID&phone=手机号码&token=登陆返回的token
参数：
  1. id：项目ID
  2. phone：手机号码
  3. token：登陆返回的token
返回：
  成功：1|加黑成功
  失败：0|错误信息

七、释放手机号
方法：yh_sf
调用地址：http://服务器IP:8000/api/yh_sf?id=项目ID&phone=手机号码&token=登陆返回的token
参数：
  1. id：项目ID
  2. phone：手机号码
  3. token：登陆返回的token
返回：
  成功：1|释放成功
  失败：0|错误信息
)";

}  // namespace

QString developerDocument(const QString& lineAddress) {
  return QString::fromUtf8(kDocument).replace(QStringLiteral("服务器IP"), lineAddress);
}

DeveloperDocWindow::DeveloperDocWindow(const QString& lineAddress, QWidget* parent)
    : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("开发者API说明"));
  setWindowTitle(QStringLiteral("开发者API说明"));
  resize(720, 560);
  // Created without a parent; adding it to the layout below hands it to the window, which then
  // deletes it.
  auto* text = new QPlainTextEdit(developerDocument(lineAddress));
  text->setObjectName(names::kDeveloperDocText);
  text->setReadOnly(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text);
}

}  // namespace smsdesk::gui
