#include "online/download.h"

#include "text/language.h"
#include "text/text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace online {

namespace {

constexpr uint8_t kConfigChangedBit = 0x40;

bool Writable(hostrt::Host& host, const std::wstring& variable) {
  if (!host.Compute(host::kVariableKind, variable).ok()) return false;
  const auto* v = host.Find<hostrt::Variable>(variable);
  if (!v) return false;
  const auto it = v->handling.find(0);
  return it == v->handling.end() || it->second;  // unset: the host's default, read and write
}

}  // namespace

bool Download::ok() const {
  if (!refusal.empty() || !stopped.empty()) return false;
  return std::none_of(items.begin(), items.end(), [](const DownloadItem& i) {
    return i.state == DownloadItem::kRefused || i.state == DownloadItem::kFailed;
  });
}

std::vector<std::wstring> DownloadOrder(DeviceSession& device,
                                        const std::vector<std::wstring>& variables,
                                        const Configuration* file) {
  hostrt::Host& host = device.host();
  std::map<std::wstring, size_t> position;
  for (size_t i = 0; i < variables.size(); ++i) position.emplace(variables[i], i);
  // before[b] = the items that must be written before b.
  std::vector<std::set<size_t>> before(variables.size());
  for (const auto& [watch, update] : device.Relations()) {
    const auto w = position.find(watch), u = position.find(update);
    if (w != position.end() && u != position.end() && w->second != u->second)
      before[u->second].insert(w->second);
  }
  // What each item's attributes read, with the device's values and with the file's (a rule
  // may stop reading early on one of them).
  const auto lookups = [&] {
    for (size_t i = 0; i < variables.size(); ++i) {
      const hostrt::Computation c = host.Compute(host::kVariableKind, variables[i]);
      for (const hostrt::Lookup& l : c.lookups)
        if (const auto it = position.find(l.name);
            l.kind == host::kVariableKind && it != position.end() && it->second != i)
          before[i].insert(it->second);
    }
  };
  lookups();
  if (file) {
    std::vector<std::pair<std::wstring, Variant>> saved;
    for (const auto& [name, value] : file->values)
      if (host.Registered(name, host::kVariableKind)) {
        saved.emplace_back(name, host.GetValue(name));
        host.SetValue(name, value);
      }
    lookups();
    for (const auto& [name, value] : saved)
      if (value.IsEmpty()) {
        host.ClearValue(name);
      } else {
        host.SetValue(name, value);
      }
  }
  // Kahn's order; ties and cycles go by the given order.
  std::vector<std::wstring> order;
  std::vector<bool> placed(variables.size(), false);
  while (order.size() < variables.size()) {
    size_t pick = variables.size();
    for (size_t i = 0; i < variables.size() && pick == variables.size(); ++i)
      if (!placed[i] &&
          std::all_of(before[i].begin(), before[i].end(), [&](size_t j) { return placed[j]; }))
        pick = i;
    if (pick == variables.size())  // a cycle: the first one left breaks it
      pick = static_cast<size_t>(std::find(placed.begin(), placed.end(), false) - placed.begin());
    placed[pick] = true;
    order.push_back(variables[pick]);
  }
  return order;
}

Download Run(DeviceSession& device, const Configuration& config, const DownloadOptions& options) {
  // The audit trail names the edits of this run as a download's.
  struct AuditOperation {
    DeviceSession& device;
    ~AuditOperation() { device.SetAuditOperation("write"); }
  } operation{device};
  device.SetAuditOperation("download");
  Download d;
  d.dryRun = options.dryRun;
  hostrt::Host& host = device.host();

  // The device's identity first (unless this session has it): a file of another device type
  // or revision is refused.
  if (!device.Current(L"manufacturer_id"))
    if (Reply r = device.Read(L"manufacturer_id"); !r.ok()) {
      d.refusal = "reading the device's identity: " + r.Describe();
      return d;
    }
  const Identity id = IdentityOf(host);
  if (!id.SameKind(config.identity)) {
    d.refusal = "the file is for " + DescribeKind(config.identity) + ", the device is " +
                DescribeKind(id);
    return d;
  }
  // Every item of the file must be one of the description's.
  if (std::string unknown = UnknownItem(host, config); !unknown.empty()) {
    d.refusal = std::move(unknown);
    return d;
  }

  // The device's values, then what differs and can be written.
  const Upload u = device.ReadAll(options.progress);
  if (u.failure) {
    d.refusal = "reading the device: " + u.failure->Describe();
    return d;
  }
  std::vector<std::wstring> differing;
  for (const auto& [name, value] : config.values) {
    if (text::IsSecretVariable(name) || !device.map().WriteRoute(name).exists() ||
        !host.Registered(name, host::kVariableKind) || !Writable(host, name))
      continue;
    if (!device.Current(name) || !SameValue(host.GetValue(name), value)) differing.push_back(name);
  }
  const std::vector<std::wstring> order = DownloadOrder(device, differing, &config);

  for (const std::wstring& name : order) {
    DownloadItem& item = d.items.emplace_back();
    item.variable = name;
    item.value = *config.Find(name);
    item.device = host.GetValue(name);
  }
  for (DownloadItem& item : d.items) {
    if (!d.stopped.empty()) break;  // the rest stays kNotWritten
    if (device.Current(item.variable) && SameValue(host.GetValue(item.variable), item.value)) {
      item.state = DownloadItem::kWritten;  // an earlier write brought it there
      continue;
    }
    Edit e = device.Write(item.variable, item.value, options.dryRun);
    item.device = host.GetValue(item.variable);
    item.changes = std::move(e.changes);
    switch (e.outcome) {
      case Edit::kWritten:
        item.state = DownloadItem::kWritten;
        if (options.dryRun) host.SetValue(item.variable, item.value);  // later checks see it
        if (!e.reason.empty()) d.stopped = e.reason;  // written, but a re-read failed
        break;
      case Edit::kRefusedByCheck: {
        host.Compute(host::kVariableKind, item.variable);
        const auto* v = host.Find<hostrt::Variable>(item.variable);
        item.state = v && !v->validity ? DownloadItem::kSkipped : DownloadItem::kRefused;
        item.reason = std::move(e.reason);
        break;
      }
      case Edit::kRefusedByDevice:
      case Edit::kFailed:
        item.state = DownloadItem::kFailed;
        item.reason = e.reason;
        d.stopped = std::move(e.reason);
        break;
    }
  }
  if (options.dryRun)  // the host holds the device's values again, as before the dry run
    for (auto it = d.items.rbegin(); it != d.items.rend(); ++it)
      host.SetValue(it->variable, it->device);
  if (!options.dryRun && d.stopped.empty() && options.resetChanged) {
    const size_t first = device.methods().events().size();
    device.methods().Run(L"__GDX__ResetCCFMethod");
    const auto& events = device.methods().events();
    d.reset = "cleared";
    for (size_t i = first; i < events.size(); ++i)
      if (events[i].call == "DisplayResponseStatus" && events[i].prompt)
        d.reset = "not cleared: " + gdx::ToUtf8(*events[i].prompt);
      else if (events[i].call == "SendCommand" && events[i].result) {
        double status = 0;
        if (events[i].result->ToDouble(&status) && status < 0) d.reset = "not cleared: no reply";
      }
  }
  // The status byte of the last reply (the reset's, the last write's or the last read's): every
  // reply carries it, so no exchange of its own is needed.
  double s = 0;
  host.GetValue(L"device_status").ToDouble(&s);
  d.configChanged = (static_cast<int>(s) & kConfigChangedBit) != 0;
  return d;
}

}  // namespace online
