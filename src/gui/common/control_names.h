// Object names of the controls, as the product names them: the names several windows share
// and the names the GUI tests and benchmarks look controls up by. A name one window uses alone
// may stay a literal in that window.
#pragma once

namespace smsdesk::gui::names {

// The product reuses numbered names (编辑框1, 透明标签15, ...) in several windows, each time
// for a control of its own: each use has a constant named for what that control does.

// Announcement and developer document windows: the text.
inline constexpr char kAnnouncementText[] = "编辑框1";
inline constexpr char kDeveloperDocText[] = "编辑框1";

// Update window.
inline constexpr char kUpdateProgress[] = "进度条1";
inline constexpr char kUpdateStatus[] = "透明标签3";
inline constexpr char kUpdateTimer[] = "时钟1";

// Login and register windows: the account boxes.
inline constexpr char kUserName[] = "编辑框_用户名";
inline constexpr char kPassword[] = "编辑框_密码";

// Login window.
inline constexpr char kLoginButton[] = "按钮1";
inline constexpr char kLoginUserCaption[] = "透明标签1";
inline constexpr char kLoginPasswordCaption[] = "透明标签2";
inline constexpr char kLoginRegisterLink[] = "透明标签3";
inline constexpr char kLoginForgotLink[] = "透明标签4";
inline constexpr char kLoginStatusBar[] = "状态条1";
inline constexpr char kLoginLeftoverTimer[] = "时钟1";
inline constexpr char kLoginLine1[] = "选择框1";
inline constexpr char kLoginLine2[] = "选择框2";

// Register window.
inline constexpr char kRegisterConfirmPassword[] = "编辑框_确认密码";
inline constexpr char kRegisterQq[] = "编辑框_联系QQ";
inline constexpr char kRegisterRealName[] = "编辑框_真实姓名";
inline constexpr char kRegisterAlipay[] = "编辑框_支付宝";
inline constexpr char kRegisterSecurityAnswer[] = "编辑框_安全答案";
inline constexpr char kRegisterButton[] = "按钮_注册";
inline constexpr char kRegisterUserCaption[] = "透明标签1";
inline constexpr char kRegisterPasswordCaption[] = "透明标签2";
inline constexpr char kRegisterConfirmCaption[] = "透明标签3";
inline constexpr char kRegisterQuestionCaption[] = "透明标签4";
inline constexpr char kRegisterAlipayHint[] = "透明标签15";
inline constexpr char kRegisterQuestionHint[] = "透明标签16";
inline constexpr char kRegisterAnswerHint[] = "透明标签17";
inline constexpr char kRegisterReferrerHint[] = "透明标签18";

// Main window: the page tabs, the server boxes, the contact menu and the picture buttons.
inline constexpr char kMainPages[] = "高级选择夹1";
inline constexpr char kMainNumberServers[] = "组合框1";
inline constexpr char kMainCodeServers[] = "组合框2";
inline constexpr char kMainContactMenu[] = "联系方式";
inline constexpr char kMainStatusBar[] = "状态条1";
inline constexpr char kToolReceiveSms[] = "超级按钮_收短信";
inline constexpr char kToolSendSms[] = "超级按钮_发短信";
inline constexpr char kToolProjectList[] = "超级按钮_项目列表";
inline constexpr char kToolDeveloperApi[] = "超级按钮_开发者说明";
inline constexpr char kToolWebsite[] = "超级按钮_开发者说明1";
inline constexpr char kToolServiceCentre[] = "超级按钮_启动服务7";

// Number page (取号); the main window fills its region box.
inline constexpr char kNumberProjects[] = "组合框_取号_项目列表";
inline constexpr char kNumberRefresh[] = "按钮_取号刷新";
inline constexpr char kNumberSearch[] = "按钮";
inline constexpr char kNumberKeyword[] = "编辑框1";
inline constexpr char kNumberFavouritesCaption[] = "透明标签15";
inline constexpr char kNumberOperatorCaption[] = "透明标签16";
inline constexpr char kNumberRegionCaption[] = "透明标签17";
inline constexpr char kNumberCardCaption[] = "透明标签18";
inline constexpr char kNumberExcludeCaption[] = "透明标签1";
inline constexpr char kNumberTakeSpecified[] = "按钮_取号_指定";
inline constexpr char kNumberBlacklistAll[] = "按钮_取号_全部加黑";
inline constexpr char kNumberRegion[] = "组合框_地区";
inline constexpr char kNumberCount[] = "编辑框_取号_获取数量";
inline constexpr char kNumberAcquire[] = "按钮_取号_获取号码";
inline constexpr char kNumberReleaseAll[] = "按钮_取号全部释放";
inline constexpr char kNumberList[] = "超级列表框_取码_列表框";
inline constexpr char kNumberRowMenu[] = "取号功能";

// Project list page (项目列表).
inline constexpr char kProjectListView[] = "超级列表框_项目列表_收短信";
inline constexpr char kProjectListProgress[] = "进度条1";
inline constexpr char kProjectListKeyword[] = "编辑框_项目列表_收短信_搜索项目";
inline constexpr char kProjectListSearch[] = "按钮_项目列表_收短信_搜索";
inline constexpr char kProjectListRefresh[] = "按钮_项目列表_收短信_刷新";
inline constexpr char kProjectListFavouritesOnly[] = "选择框_已收藏项目列表";
inline constexpr char kProjectListApply[] = "超级按钮1";
inline constexpr char kProjectListFavouriteMenu[] = "短信收藏项目";
inline constexpr char kProjectListUnfavouriteMenu[] = "取消收藏项目";

// Project application window (申请项目): a receiving and a sending page.
inline constexpr char kApplyPages[] = "高级选择夹2";
inline constexpr char kApplyReceiveKind[] = "单选框1";
inline constexpr char kApplySendKind[] = "单选框2";
inline constexpr char kApplyReceiveName[] = "编辑框_收码项目名";
inline constexpr char kApplyReceiveSample[] = "编辑框_收码短信模板";
inline constexpr char kApplyReceiveSampleCaption[] = "透明标签28";
inline constexpr char kApplyReceiveButton[] = "按钮_收码添加";
inline constexpr char kApplySendName[] = "编辑框_发码项目名称";
inline constexpr char kApplySendNumbers[] = "编辑框_发码发送号码";
inline constexpr char kApplySendButton[] = "按钮_发码添加";

// Exclusive dockings: page 2 "专属对接" and page 9 "公开专属", and their tool buttons.
inline constexpr char kToolDockings[] = "超级按钮_专属对接";
inline constexpr char kToolPublicDockings[] = "超级按钮_公开对接";
inline constexpr char kDockingList[] = "超级列表框_专属列表";
inline constexpr char kDockingJoinShow[] = "超级按钮_加入对接";
inline constexpr char kDockingDelete[] = "超级按钮_删除对接";
inline constexpr char kDockingRefresh[] = "超级按钮_专属_刷新";
inline constexpr char kDockingKeyword[] = "编辑框_公开搜索1";
inline constexpr char kDockingFind[] = "查找1";
inline constexpr char kDockingFindNext[] = "查找下一个1";
inline constexpr char kDockingFindPrevious[] = "查找上一个1";
inline constexpr char kDockingJoinBox[] = "分组框_加入对接";
inline constexpr char kDockingJoinCode[] = "编辑框_加入对接";
inline constexpr char kDockingJoin[] = "按钮_加入对接";
inline constexpr char kDockingJoinCancel[] = "按钮_加入对接取消";
inline constexpr char kDockingPauseMenu[] = "暂停对接";
inline constexpr char kDockingResumeMenu[] = "恢复对接";
inline constexpr char kDockingRefreshMenu[] = "专属刷新";
inline constexpr char kPublicDockingList[] = "超级列表框_公开专属列表";
inline constexpr char kPublicDockingKeyword[] = "编辑框_公开搜索";
inline constexpr char kPublicDockingFind[] = "查找";
inline constexpr char kPublicDockingFindNext[] = "查找下一个";
inline constexpr char kPublicDockingFindPrevious[] = "查找上一个";
inline constexpr char kPublicDockingMenu[] = "公开加入专属";

// Statements: the tool button "明细统计", its menu, and the four statement pages.
inline constexpr char kToolStatements[] = "超级按钮_启动服务5";
inline constexpr char kStatementsMenu[] = "资金操作";
inline constexpr char kSmsDetailsList[] = "超级列表框_短信明细";
inline constexpr char kSmsDetailsLabel[] = "透明标签_短信明细_页数";
inline constexpr char kSmsDetailsNext[] = "超级按钮_短信明细_下一页";
inline constexpr char kReferralDetailsList[] = "超级列表框_推荐人明细";
inline constexpr char kWithdrawalList[] = "超级列表框_提现明细";
inline constexpr char kRechargeList[] = "超级列表框_充值记录";
inline constexpr char kReferralCountCaption[] = "透明标签2";
inline constexpr char kReferralTotalCaption[] = "透明标签4";

// Trading hall (交易大厅): the amount to make a card key of.
inline constexpr char kMakeKeyAmount[] = "编辑框1";

// Send page (发短信); the main window fills its region box.
inline constexpr char kSendProjects[] = "组合框_发短信_项目列表";
inline constexpr char kSendKeyword[] = "编辑框3";
inline constexpr char kSendSearch[] = "按钮4";
inline constexpr char kSendNoFilter[] = "选择框_发短信_不过滤";
inline constexpr char kSendRegion[] = "组合框_地区1";
inline constexpr char kSendNumber[] = "编辑框_发短信_获取号码";
inline constexpr char kSendTake[] = "按钮_发短信_获取号码";
inline constexpr char kSendCopyNumber[] = "按钮_发短信_复制手机号码";
inline constexpr char kSendBlacklist[] = "按钮_发短信_全部加黑";
inline constexpr char kSendRelease[] = "按钮_发短信_全部释放";
inline constexpr char kSendSpecified[] = "编辑框_发短信_指定";
inline constexpr char kSendTakeSpecified[] = "按钮_发短信_指定";
inline constexpr char kSendTargets[] = "组合框_发送号码";
inline constexpr char kSendContent[] = "编辑框_发短信_发送内容";
inline constexpr char kSendSubmit[] = "按钮_发短信_提交发短信内容";
inline constexpr char kSendAttribution[] = "透明标签_发短信_号码所属";
inline constexpr char kSendTakenTime[] = "编辑框_发短信_取号时间";
inline constexpr char kSendStatus[] = "编辑框_发短信_取码状态";
inline constexpr char kSendStatusLine[] = "透明标签40";
inline constexpr char kSendResultCaption[] = "透明标签28";

}  // namespace smsdesk::gui::names
