#include "core/channels/channel_variant.h"

#include "core/channels/channel_replies.h"

namespace smsdesk::channels {
namespace {

Param p(std::string key, Source source, int filter = -1) {
  return Param{std::move(key), source, filter};
}

std::vector<Choice> choices(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<Choice> out;
  for (const auto& [text, code] : list) out.push_back(Choice{text, code, {}});
  return out;
}

// "默认" (sent empty), then the provinces; `codes`: their table codes, else their names.
std::vector<Choice> provinceChoices(bool codes) {
  std::vector<Choice> out{Choice{"默认", "", {}}};
  for (const auto& e : ProvinceCodeTable::entries())
    out.push_back(Choice{std::string(e.name), std::string(codes ? e.code : e.name), {}});
  return out;
}

Filter combo(std::string control, std::string labelControl, std::string label,
             std::vector<Choice> list) {
  Filter f;
  f.control = std::move(control);
  f.labelControl = std::move(labelControl);
  f.label = std::move(label);
  f.choices = std::move(list);
  return f;
}

const char* const kCard = "组合框_卡类型_项目列表";
const char* const kRegion = "组合框_卡类型_省份";

// What "通道5" has; the others start from it and change what differs.
ChannelVariant base() {
  ChannelVariant v;
  v.search = {"jm_ssxm", {p("ss", Source::SearchKey)}};
  v.poll = {"qm_xm",
            {p("project_id", Source::PollProjectId), p("phone_num", Source::NumberAsTyped),
             p("order", Source::OrderId)}};
  v.release = {"jm_sfhm",
               {p("project_id", Source::ReleaseProjectId), p("phone_num", Source::NumberAsTyped)}};
  v.lockedControls = {"编辑框4", "按钮2", "组合框_取号_项目列表", "编辑框1", "按钮3", "按钮4"};
  v.recordsButton = "按钮8";
  return v;
}

ChannelVariant make5() {
  ChannelVariant v = base();
  v.caption = "通道5";
  v.address = &ServiceAddresses::channel5Address;
  v.noticePath = "/api/app/dx5.txt";
  v.filters = {
      combo(kCard, "标签1", "运营商", choices({{"默认", "0"}, {"实卡", "1"}, {"虚卡", "2"}}))};
  v.take = {
      "jm_hqhm",
      {p("itemid", Source::ItemId), p("phonetype", Source::Filter, 0), p("phone", Source::Empty)}};
  v.specified = {
      "jm_hqhm",
      {p("itemid", Source::ItemId), p("phonetype", Source::Filter, 0), p("phone", Source::Number)}};
  v.specifiedFlow = SpecifiedFlow::StatusThenCheck;
  v.recordsModal = true;
  v.exclusiveButton = true;
  v.pollsOnWorkers = true;
  return v;
}

ChannelVariant make2() {
  ChannelVariant v = base();
  v.caption = "收短信2";
  v.address = &ServiceAddresses::channel2Address;
  v.noticePath = "/api/app/dx7.txt";
  v.filters = {
      combo(kCard, "标签1", "运营商", choices({{"默认", "0"}, {"实卡", "2"}, {"虚卡", "1"}})),
      combo(kRegion, "标签2", "地区", provinceChoices(true))};
  v.take = {"jm_hqhm",
            {p("itemid", Source::ItemId), p("phonetype", Source::Filter, 0),
             p("phone", Source::Empty), p("Province", Source::Filter, 1)}};
  v.specified = {
      "jm_hqhm",
      {p("itemid", Source::ItemId), p("phonetype", Source::Filter, 0), p("phone", Source::Number)}};
  v.specifiedFlow = SpecifiedFlow::StatusPauseThenCheck;
  v.exclusiveButton = true;
  return v;
}

ChannelVariant make6() {
  ChannelVariant v = base();
  v.caption = "收短信6";
  v.address = &ServiceAddresses::channel6Address;
  v.noticePath = "/api/app/dx8.txt";
  v.filters = {combo(kCard, "标签1", "运营商",
                     choices({{"默认", "0"}, {"移动", "1"}, {"联通", "2"}, {"电信", "3"}})),
               combo("组合框_号段_项目列表", "标签4", "号段",
                     choices({{"默认", "0"}, {"虚拟号段", "1"}, {"正常号段", "2"}})),
               combo(kRegion, "标签2", "地区", provinceChoices(false))};
  const std::vector<Param> filters = {p("itemid", Source::ItemId), p("isp", Source::Filter, 0),
                                      p("card", Source::Filter, 1), p("area", Source::Filter, 2)};
  v.take = {"jm_hqhm", filters};
  v.take.params.push_back(p("phone", Source::Empty));
  v.specified = {"jm_hqhm", filters};
  v.specified.params.push_back(p("phone", Source::Number));
  v.specifiedFlow = SpecifiedFlow::CheckThenStatusPause;
  return v;
}

ChannelVariant make4() {
  ChannelVariant v = base();
  v.caption = "收短信4";
  v.kind = ChannelKind::Modes;
  v.address = &ServiceAddresses::channel4Address;
  v.noticePath = "/api/app/dx4.txt";
  v.filters = {combo(kCard, "标签1", "运营商",
                     choices({{"默认", "0"},
                              {"移动", "1"},
                              {"联通", "2"},
                              {"电信", "3"},
                              {"实卡", "4"},
                              {"虚卡", "5"}}))};
  v.take = {"jm_hqhm", {p("project_id", Source::ItemId), p("operator", Source::Filter, 0)}};
  v.takeExclusive = {"jm_zshqhm", {p("project_id", Source::ExclusiveId)}};
  v.specified = {"jm_zdhqhm",
                 {p("project_id", Source::ItemId), p("operator", Source::Filter, 0),
                  p("phone_num", Source::Number)}};
  v.specifiedExclusive = {"jm_zszdhqhm",
                          {p("project_id", Source::ExclusiveId), p("phone_num", Source::Number)}};
  v.exclusiveList = {"jm_zsssxm", {p("id", Source::ItemId)}};
  v.poll = {"qm_xm",
            {p("project_id", Source::SelectedNowId), p("phone_num", Source::NumberAsTyped)}};
  v.release = {"jm_sfhm", {p("phone_num", Source::NumberAsTyped)}};
  v.specifiedFlow = SpecifiedFlow::CheckOnly;
  v.takeLayout = TakeLayout::NumberInField2;
  v.recordsButton = "按钮7";
  return v;
}

ChannelVariant make3() {
  ChannelVariant v = base();
  v.caption = "收短信3";
  v.kind = ChannelKind::Keyword;
  v.address = &ServiceAddresses::channel3Address;
  v.noticePath = "/api/app/dx3.txt";
  v.searchLabel = "关键字";
  v.searchPlaceholder = "输入关键字";
  v.searchButton = "关键字说明";
  std::vector<Choice> regions;
  for (const char* name :
       {"全部归属地", "北京",   "天津", "上海",   "重庆", "河北", "山西", "辽宁",
        "吉林",       "黑龙江", "江苏", "浙江",   "安徽", "福建", "江西", "山东",
        "河南",       "湖北",   "湖南", "广东",   "海南", "四川", "贵州", "云南",
        "陕西",       "甘肃",   "青海", "内蒙古", "广西", "西藏", "宁夏", "新疆"})
    regions.push_back(Choice{name, name, {}});
  Filter cards;
  cards.kind = Filter::Kind::CheckBoxes;
  cards.labelControl = "标签1";
  cards.label = "卡类型";
  cards.choices = {Choice{"全部", "全部", "选择框3"}, Choice{"实卡", "实卡", "选择框1"},
                   Choice{"虚拟卡", "虚拟卡", "选择框2"}};
  v.filters = {combo("组合框_取号_项目列表", "透明标签17", "归属地", regions), cards};
  v.search = {};
  v.take = {"jm_hqhm",
            {p("phone", Source::Empty), p("province", Source::Filter, 0),
             p("cardType", Source::Filter, 1)}};
  v.specified = {"jm_hqhm",
                 {p("phone", Source::NumberAsTyped), p("province", Source::Filter, 0),
                  p("cardType", Source::Filter, 1)}};
  v.collect = {"qm_xm", {p("phone", Source::NumberAsTyped), p("keyWord", Source::Keyword)}};
  v.poll = {};
  v.release = {"jm_sfhm", {p("phone", Source::NumberAsTyped)}};
  v.specifiedFlow = SpecifiedFlow::KeywordAsTyped;
  v.takeLayout = TakeLayout::WholeReply;
  v.lockedControls = {"编辑框4", "编辑框1", "按钮3", "按钮4"};  // and both filters
  v.recordsButton = "按钮7";
  return v;
}

// What both exclusive windows share; `parent` gives the address and the card codes.
ChannelVariant exclusiveBase(const ChannelVariant& parent, const char* caption) {
  ChannelVariant v;
  v.caption = caption;
  v.kind = ChannelKind::Exclusive;
  v.address = parent.address;
  v.filters = {parent.filters.front()};  // the card type
  v.poll = {"zsqm_xm",
            {p("project_id", Source::PollProjectId), p("phone_num", Source::NumberAsTyped),
             p("order", Source::OrderId)}};
  v.specifiedFlow = SpecifiedFlow::StatusPauseThenCheck;
  v.lockedControls = {"编辑框4", "按钮2", "组合框_取号_项目列表", "编辑框1", "按钮3", "按钮4"};
  return v;
}

ChannelVariant make2Exclusive() {
  ChannelVariant v = exclusiveBase(make2(), "收短信2[专属项目]");
  v.searchLabel = "关键字";
  v.searchButton = "搜索项目";
  v.searchReply = SearchReply::BreakLines;
  v.projectsLabel = "加载项目";
  v.loadButton = "加载项目";
  v.exclusivesLabel = "选择项目";
  Filter region = combo(kRegion, "标签5", "地区", provinceChoices(true));
  region.lockedWhileHeld = false;
  v.filters.push_back(region);
  v.search = {"jm_zsssgjz", {p("ss", Source::SearchKey)}};
  v.exclusiveList = {"jm_zsssxm", {p("ss", Source::ItemId)}};
  v.take = {"jm_zshqhm",
            {p("itemid", Source::ExclusiveId), p("phonetype", Source::Filter, 0),
             p("phone", Source::Empty), p("Province", Source::Filter, 1)}};
  v.specified = {"jm_zshqhm",
                 {p("itemid", Source::ExclusiveId), p("phonetype", Source::Filter, 0),
                  p("phone", Source::Number), p("Province", Source::Filter, 1)}};
  v.release = {"zsjm_sfhm",
               {p("project_id", Source::PollProjectId), p("phone_num", Source::NumberAsTyped)}};
  return v;
}

ChannelVariant make5Exclusive() {
  ChannelVariant v = exclusiveBase(make5(), "通道5[专属项目]");
  v.searchButton = "搜索项目";
  v.projectsLabel = "项目列表";
  v.loadButton = "搜索专属";
  v.exclusivesLabel = "专属项目";
  v.chooseNotice = "请先选择专属项目";
  v.takePauseMs = 500;
  v.releaseIdBeforeDash = true;
  v.search = {"jm_ssxm", {p("ss", Source::SearchKey)}};
  v.exclusiveList = {"jm_zsssxm", {p("ss", Source::ProjectItem)}};
  v.take = {"jm_zshqhm",
            {p("itemid", Source::ExclusiveId), p("phonetype", Source::Filter, 0),
             p("phone", Source::Empty)}};
  v.specified = {"jm_zshqhm",
                 {p("itemid", Source::ExclusiveId), p("phonetype", Source::Filter, 0),
                  p("phone", Source::Number)}};
  v.release = {"zsjm_sfhm",
               {p("project_id", Source::ReleaseProjectId), p("phone_num", Source::NumberAsTyped)}};
  return v;
}

ChannelVariant makeForeign() {
  ChannelVariant v;
  v.caption = "国外号";
  v.width = 479;
  v.height = 679;
  v.kind = ChannelKind::Foreign;
  v.address = &ServiceAddresses::foreignAddress;
  v.noticePath = "/api/app/dx6.txt";
  v.countriesPath = "/jmss/";
  v.searchLabel = "关键字";
  v.searchPlaceholder = "输入关键字";
  v.searchButton = "关键字说明";
  v.keywordHelp =
      "举例：\r\n短信内容：【青竹论坛】验证码987654。\r\n关键字：青竹论坛\r\n短信内容："
      "Verification Code: 809202.\r\n关键字：Verification\r\n以上设置完成，点击获取号码，复制号码"
      "到你注册的地方取发送，再点击收取短信，没有收到再次点击收短信。\r\n【注意！】关键字设置非常"
      "重要，设置错了直接收不到短信。关键字一般是括号里的内容，没有括号的一般是整个短信的第一个字或"
      "词。";
  Filter country = combo("组合框_取号_项目列表1", "标签1", "卡类型", {});
  country.codeIsText = true;
  country.lockedWhileHeld = false;
  Filter filter;
  filter.kind = Filter::Kind::CheckBoxes;
  filter.labelControl = "标签2";
  filter.label = "过滤";
  filter.choices = {Choice{"过滤", "1", "选择框3"}, Choice{"不过滤", "0", "选择框4"}};
  filter.lockedWhileHeld = false;  // 选择框3 is locked by name, 选择框4 stays usable
  v.filters = {country, filter};
  v.take = {"jm_hqhm",
            {p("keywords", Source::Keyword), p("cardType", Source::Filter, 0),
             p("filterate", Source::Filter, 1)}};
  v.specified = {"zdjm_hqhm",
                 {p("keywords", Source::Keyword), p("cardType", Source::Filter, 0),
                  p("number", Source::Number)}};
  v.poll = {"qm_xm", {p("phone", Source::NumberAsTyped)}};
  v.release = {"jm_sfhm", {p("phone", Source::NumberAsTyped)}};
  v.countryPrefixes = {{"波兰号", "48"}, {"英国号", "44"}};
  v.takeLayout = TakeLayout::NumberInField2;
  v.lockedControls = {"编辑框4", "选择框3", "编辑框1", "按钮3", "按钮4"};
  v.recordsButton = "按钮7";
  return v;
}

}  // namespace

const ChannelVariant& foreignChannel() {
  static const ChannelVariant v = makeForeign();
  return v;
}

const ChannelVariant& channel2Exclusive() {
  static const ChannelVariant v = make2Exclusive();
  return v;
}
const ChannelVariant& channel5Exclusive() {
  static const ChannelVariant v = make5Exclusive();
  return v;
}
const ChannelVariant* exclusiveWindowOf(const ChannelVariant& parent) {
  if (&parent == &channel2()) return &channel2Exclusive();
  if (&parent == &channel5()) return &channel5Exclusive();
  return nullptr;
}

const ChannelVariant& channel5() {
  static const ChannelVariant v = make5();
  return v;
}
const ChannelVariant& channel2() {
  static const ChannelVariant v = make2();
  return v;
}
const ChannelVariant& channel3() {
  static const ChannelVariant v = make3();
  return v;
}
const ChannelVariant& channel4() {
  static const ChannelVariant v = make4();
  return v;
}
const ChannelVariant& channel6() {
  static const ChannelVariant v = make6();
  return v;
}

const std::vector<const ChannelVariant*>& allChannels() {
  static const std::vector<const ChannelVariant*> all = {&channel2(), &channel3(), &channel4(),
                                                         &channel5(), &channel6()};
  return all;
}

}  // namespace smsdesk::channels
