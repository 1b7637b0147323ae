/*
 * Defines the device methods the host can run. MethodTable holds each method's label, help, class
 * flag, local declarations and body; ComputeMethod copies those attributes onto an IMethod, and
 * ExecuteMethod runs a body. A run builds a MethodFrame that owns the character-array locals, a
 * shared integer block and the method services obtained for that method. Bodies either call the
 * services directly or hand constexpr Step lists to Run, which executes them in order. Steps that
 * talk to the device or the user are followed by Continue, which checks for an abort request, runs
 * the queued abort methods and stops the body.
 */
#include "methods/methods.h"

#include <array>

namespace dd {

namespace {

using host::ComPtr;
using host::HR;
using host::Need;

// ---------------------------------------------------------------------------------------------
// Texts.

constexpr std::wstring_view kNote =
    L"NOTE-Loop may be returned to automatic control"
    L"|fr|NOTA- La boucle peut être remise en mode automatique"
    L"|de|HINWEIS- Autom. Steuerg ev. wieder einschalten"
    L"|kt|.b.NOTE - .e.ru-puwo o-tokonntoro-runi modositekudasai";
// These texts start with an untagged segment followed by segments tagged in the "|xx|" form, and
// Prompt passes them through LanguageText before display.
constexpr std::wstring_view kWarn =
    L"WARN-Loop should be removed from automatic control"
    L"|fr|ATTENTION- Sortir la boucle du mode automatique"
    L"|de|WARNUNG-Automat. Steuerg. sollte abgeschaltet werd"
    L"|kt|.b.WARN .e.ru-puno o-tokonntoro-ruwo kaizyositekudasai";
constexpr std::wstring_view kConnect =
    L"Connect reference meter|fr|Relier indicateur de réf|de|Referenzanzeige anschl."
    L"|kt|kizyunnno sokuteikini setuzokusimasu";
constexpr std::wstring_view kEnter =
    L"Enter meter value|fr|Saisir la valeur de l'indicateur|de|Wert Anzeige eing"
    L"|kt|me-ta-no suutiwo nyuuryokusitekudasai";

constexpr std::wstring_view kTrimHelp =
    L"Digital to Analog Trim- Allows the calibration of a selected Analog Output with an "
    L"external reference at the operating endpoints of the Analog Output."
    L"|fr|Ajustage de sortie analogique- Permet l'étalonnage d'une sortie analogique "
    L"sélectionnée par rapport à une référence externe aux limites de la plage de "
    L"fonctionnement de la sortie analogique."
    L"|de|Digital zu Analog Abgleich- ermöglicht die Einstellung eines gewählten "
    L"Analogausgangs mit einem Referenznormal an den Endpunkten des analogen Ausgangs."
    L"|kt|.b.D/A .e.torimu (dezitaru/anarogu torimu) - opere-thinngu enndopoinntonitaisuru "
    L"anarogusyuturyokuto gaibusizikeitono kyaribure-syonnwo okonaimasu.";

// ---------------------------------------------------------------------------------------------
// Locals.

constexpr LocalDef kReturnToNormalLocals[] = {
    {L"disp_string1", LocalDef::kChars, 60},
    {L"slen1", LocalDef::kInt},
};
// status is a three-element character array, and ResetConfigurationChanged reads its first byte.
constexpr LocalDef kStatusLocal[] = {
    {L"status", LocalDef::kChars, 3},
};
// There are eight locals, exactly kMaxLocals. var_ids declares two integer slots and is handed
// over as a reference to both.
constexpr LocalDef kTrimLocals[] = {
    {L"status", LocalDef::kChars, 3},
    {L"xXx_post_commit", LocalDef::kInt},
    {L"retry", LocalDef::kInt},
    {L"var_ids", LocalDef::kInts, 2},
    {L"disp_string1", LocalDef::kChars, 60},
    {L"disp_string2", LocalDef::kChars, 60},
    {L"slen1", LocalDef::kInt},
    {L"slen2", LocalDef::kInt},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The frame of one run: locals, services, abort check and abort procedure.

class MethodFrame {
 public:
  // Only the first kMaxLocals declarations get storage; later ones are invisible to Chars, Int and
  // Prompt. ints_ holds kMaxInts integers shared by every integer local.
  static constexpr size_t kMaxLocals = 8;
  static constexpr size_t kMaxInts = 16;

  // Character locals get an array sized as declared, so text written to them is cut to that
  // length. Integer locals get consecutive offsets in ints_, in declaration order. Example: for
  // kReturnToNormalLocals, disp_string1 is array 0 and slen1 has offset 0. The services are
  // fetched last, from the component model, for this method name and object.
  MethodFrame(const MethodDef& def, host::IKernel* kernel, host::IComponentModel* cm,
              std::wstring_view name, gdx::Variant* obj, bool inAbort)
      : def_(def), kernel_(kernel), cm_(cm), obj_(obj), inAbort_(inAbort) {
    size_t ints = 0;
    for (size_t i = 0; i < def.locals.size() && i < kMaxLocals; ++i) {
      const LocalDef& l = def.locals[i];
      if (l.kind == LocalDef::kChars) {
        chars_[i] = host::New<host::ICharArray>();
        HR(chars_[i]->put_Size(l.size));
      } else {
        intAt_[i] = ints;
        ints += static_cast<size_t>(l.size);
      }
    }
    HR(cm->GetMethodServices(*obj, gdx::Arg(name), services_.put()));
    Need(services_, L"MethodServices");
  }

  host::IMethodServices* services() const { return services_.get(); }

  // Both look the local up by name on each call. Int returns a reference into ints_, so a write
  // through it is what Prompt later hands to the services.
  host::ICharArray* Chars(std::wstring_view local) const {
    return Need(chars_[Index(local)].get(), L"character array local");
  }
  int32_t& Int(std::wstring_view local) { return ints_[intAt_[Index(local)]]; }

  // Reads AbortRequested; when it is set outside an abort run, runs the abort procedure.
  // Answers whether the body goes on.
  bool Continue() {
    gdx::Bool requested = false;
    HR(services_->get_AbortRequested(&requested));
    // Inside an abort run this always answers true, so abort methods run to their end and never
    // start the queue again. Outside one, a set request runs every queued method that MethodTable
    // knows, skipping unknown names, and answers false even when the queue is empty.
    if (!requested || inAbort_) return true;
    ComPtr<host::IItemRefList> queue;
    HR(services_->get_AbortMethods(queue.put()));
    int32_t count = 0;
    HR(Need(queue, L"AbortMethods")->get_Count(&count));
    for (int32_t i = 0; i < count; ++i) {
      ComPtr<host::IItemRef> ref;
      HR(queue->get_Item(i, ref.put()));
      gdx::Text name;
      HR(Need(ref, L"abort method")->get_Name(&name));
      // Each abort method runs in its own frame with inAbort set.
      gdx::Bool inAbort = true;
      if (const MethodDef* def = MethodTable().Find(name))
        ExecuteMethod(*def, kernel_, cm_, name, obj_, &inAbort);
    }
    return false;
  }

  // The four handling operations, all switched to "go on".
  void HandlingOff() {
    HR(services_->SetCommStatusHandling(255, 0));
    HR(services_->SetDeviceStatusHandling(255, 0));
    HR(services_->SetResponseCodeHandling(0));
    HR(services_->SetNoDeviceHandling(0));
  }

  // A prompting step: the text of the current language into disp_string1, the locals handed
  // over, then the prompt (a value prompt when `variable` is given). Answers Continue().
  bool Prompt(std::wstring_view text, std::wstring_view variable) {
    gdx::Text shown;
    HR(services_->LanguageText(gdx::Arg(text), &shown));
    host::ICharArray* display = Chars(L"disp_string1");
    HR(display->put_Text(gdx::Arg(shown)));
    ComPtr<gdx::IStdCollection> locals;
    HR(gdx::CreateStdCollection(locals.put()));
    Need(locals, L"locals collection");
    // A fresh collection of every local is built for each prompt: character locals as objects and
    // integer locals as references into ints_, so the services see current values and their
    // changes land in the frame.
    for (size_t i = 0; i < def_.locals.size() && i < kMaxLocals; ++i) {
      const LocalDef& l = def_.locals[i];
      const gdx::Variant item =
          l.kind == LocalDef::kChars
              ? gdx::Variant::FromObject(chars_[i].get())
              : gdx::Variant::FromLongRef(&ints_[intAt_[i]],
                                          l.kind == LocalDef::kInts ? l.size : 1);
      HR(locals->Add(item, gdx::Arg(l.name)));
    }
    HR(services_->SetLocals(locals.get()));
    // The text is read back from disp_string1, so what is shown is the language text cut to that
    // array's size, 60 characters in these methods. The prompt's status is not used.
    HR(display->get_Text(&shown));
    int32_t status = 0;
    const gdx::Variant ids = gdx::Variant::FromLong(0);
    if (variable.empty()) {
      HR(services_->Acknowledge(gdx::Arg(shown), ids, &status));
    } else {
      HR(services_->GetDeviceVariableValue(gdx::Arg(shown), ids, gdx::Arg(variable), &status));
    }
    return Continue();
  }

 private:
  // Searches the declared locals linearly by exact name; a missing name goes to host::Raise with
  // E_UNEXPECTED.
  size_t Index(std::wstring_view local) const {
    for (size_t i = 0; i < def_.locals.size() && i < kMaxLocals; ++i)
      if (def_.locals[i].name == local) return i;
    host::Raise(gdx::E_UNEXPECTED, host::kErrorSource, L"method local missing");
  }

  const MethodDef& def_;
  host::IKernel* kernel_;
  host::IComponentModel* cm_;
  gdx::Variant* obj_;
  bool inAbort_;
  std::array<ComPtr<host::ICharArray>, kMaxLocals> chars_{};
  std::array<size_t, kMaxLocals> intAt_{};
  std::array<int32_t, kMaxInts> ints_{};
  // Released first: the services may hold the locals, which refer to the storage above.
  ComPtr<host::IMethodServices> services_;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Step lists.

struct Step {
  enum Op : uint8_t {
    kCommit,           // CommitValue(text), result into `local` when given; abort check
    kSetLocal,         // local = value
    kHandlingOff,      // the four handling operations
    kAssignInteger,    // AssignInteger(text, value)
    kAssignFloat,      // AssignFloat(text, value)
    kSendTransaction,  // SendTransaction(command, transaction); abort check
    kAcknowledge,      // prompting step with text; abort check
    kEnterValue,       // value prompting step with text for `variable`; abort check
    kAddAbortMethod,   // AddAbortMethod(text)
  };
  Op op;
  std::wstring_view text = {};
  std::wstring_view variable = {};
  std::wstring_view local = {};
  // value carries both integer and float operands as a double. int16 and int32 values convert
  // exactly and are cast back in Run.
  double value = 0;
  int16_t command = 0;
  int16_t transaction = 0;
};

// The helpers fill Step positionally, so text holds the variable name for Commit, AssignInteger
// and AssignFloat, and the method name for AddAbortMethod.
constexpr Step Commit(std::wstring_view variable, std::wstring_view local = {}) {
  return {Step::kCommit, variable, {}, local};
}
constexpr Step SetLocal(std::wstring_view local, int32_t value) {
  return {Step::kSetLocal, {}, {}, local, static_cast<double>(value)};
}
constexpr Step HandlingOff() {
  return {Step::kHandlingOff};
}
constexpr Step AssignInteger(std::wstring_view variable, int16_t value) {
  return {Step::kAssignInteger, variable, {}, {}, static_cast<double>(value)};
}
constexpr Step AssignFloat(std::wstring_view variable, double value) {
  return {Step::kAssignFloat, variable, {}, {}, value};
}
constexpr Step SendTransaction(int16_t command, int16_t transaction) {
  return {Step::kSendTransaction, {}, {}, {}, 0, command, transaction};
}
constexpr Step Acknowledge(std::wstring_view text) {
  return {Step::kAcknowledge, text};
}
constexpr Step EnterValue(std::wstring_view text, std::wstring_view variable) {
  return {Step::kEnterValue, text, variable};
}
constexpr Step AddAbortMethod(std::wstring_view method) {
  return {Step::kAddAbortMethod, method};
}

// Runs the steps in order; answers whether the body goes on.
bool Run(MethodFrame& f, std::span<const Step> steps) {
  host::IMethodServices* s = f.services();
  // Only commit, transaction and prompting steps check for abort. When Continue answers false, the
  // remaining steps are skipped and false is returned.
  for (const Step& step : steps) {
    gdx::Bool assigned = false;
    switch (step.op) {
      case Step::kCommit: {
        int16_t r = 0;
        HR(s->CommitValue(gdx::Arg(step.text), &r));
        // The commit's result is kept only when the step names a local.
        if (!step.local.empty()) f.Int(step.local) = r;
        if (!f.Continue()) return false;
        break;
      }
      case Step::kSetLocal:
        f.Int(step.local) = static_cast<int32_t>(step.value);
        break;
      case Step::kHandlingOff:
        f.HandlingOff();
        break;
      case Step::kAssignInteger:
        HR(s->AssignInteger(gdx::Arg(step.text), static_cast<int16_t>(step.value), &assigned));
        break;
      case Step::kAssignFloat:
        HR(s->AssignFloat(gdx::Arg(step.text), static_cast<float>(step.value), &assigned));
        break;
      case Step::kSendTransaction: {
        int32_t status = 0;
        HR(s->SendTransaction(step.command, step.transaction, &status));
        if (!f.Continue()) return false;
        break;
      }
      case Step::kAcknowledge:
        if (!f.Prompt(step.text, {})) return false;
        break;
      case Step::kEnterValue:
        if (!f.Prompt(step.text, step.variable)) return false;
        break;
      case Step::kAddAbortMethod:
        HR(s->AddAbortMethod(gdx::Arg(step.text), &assigned));
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bodies.

constexpr Step kReturnToNormal[] = {SetLocal(L"slen1", 60), Acknowledge(kNote)};

// slen1 is set before the prompt so that the handed-over locals carry it. Run's answer is not
// needed, because nothing follows.
void ReturnToNormal(MethodFrame& f) {
  Run(f, kReturnToNormal);
}

// give_update_notice has no body; only its label and help are used.
void Nothing(MethodFrame&) {}

void SetFloatValToZero(MethodFrame& f) {
  double result = 0;
  HR(f.services()->SetActionFloatValue(0.0, &result));
}

// Commits HMIACCESSCODE, then sends the transaction with all handling switched off both before and
// after it.
constexpr Step kReadStateLocking[] = {
    Commit(L"HMIACCESSCODE"), HandlingOff(), AssignInteger(L"varIdx1", 10352),
    SendTransaction(174, 1),  HandlingOff(),
};

void ReadStateLocking(MethodFrame& f) {
  Run(f, kReadStateLocking);
}

// The switch points of the limit that STATEOUTPASSIGN selects.
struct SymmetryLimit {
  int16_t assignment;
  std::wstring_view on;
  std::wstring_view off;
};
// Assignments 7 and 8 use the same pair of switch points. Any other assignment leaves is_Symmetry
// at 1.
constexpr SymmetryLimit kSymmetryLimits[] = {
    {7, L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2"},
    {8, L"STATEOUTPONVAL2", L"STATEOUTPOFFVAL2"},
    {9, L"STATEOUTPONVAL30", L"STATEOUTPOFFVAL30"},
    {10, L"STATEOUTPONVAL31", L"STATEOUTPOFFVAL31"},
};

void IsSymmetry(MethodFrame& f) {
  host::IMethodServices* s = f.services();
  gdx::Bool assigned = false;
  int32_t flag = 1;
  // is_Symmetry is set to 1 first, and that value stands when no row matches.
  HR(s->AssignUnsigned(gdx::Arg(L"is_Symmetry"), 1, &assigned));
  f.HandlingOff();
  int16_t mode = 0;
  HR(s->EnumeratedValue(gdx::Arg(L"STATEOUTPASSIGN"), &mode));
  for (const SymmetryLimit& limit : kSymmetryLimits) {
    if (limit.assignment != mode) continue;
    float on = 0, off = 0;
    HR(s->FloatValue(gdx::Arg(limit.on), &on));
    HR(s->FloatValue(gdx::Arg(limit.off), &off));
    // The limit counts as symmetric when both points lie on the same side of zero, with zero
    // counting as either side. Example: on -2 and off 3 give 0; on 0 and off -1 give 1.
    flag = (on <= 0 && off <= 0) || (on >= 0 && off >= 0) ? 1 : 0;
    break;
  }
  HR(s->AssignUnsigned(gdx::Arg(L"is_Symmetry"), static_cast<int16_t>(flag), &assigned));
  int32_t status = 0;
  HR(s->SaveValues(&status));
  f.HandlingOff();
}

// The commit stores its result in xXx_post_commit, and both string lengths are set to 60 to match
// the display arrays.
constexpr Step kTrimStart[] = {
    Commit(L"CURROUTPADJSEL", L"xXx_post_commit"),
    SetLocal(L"slen1", 60),
    SetLocal(L"slen2", 60),
    HandlingOff(),
    AssignInteger(L"varIdx1", 24687),
    SendTransaction(174, 1),
};

// Seven steps: warn, add return_to_normal as an abort method, prompt with kConnect, preset
// CURROUTPADJVAL to the given current before the value prompt, then send the transaction.
constexpr std::array<Step, 7> TrimPoint(double current) {
  return {Acknowledge(kWarn),
          AddAbortMethod(L"return_to_normal"),
          Acknowledge(kConnect),
          AssignFloat(L"CURROUTPADJVAL", current),
          EnterValue(kEnter, L"CURROUTPADJVAL"),
          AssignInteger(L"varIdx1", 24687),
          SendTransaction(175, 1)};
}

constexpr Step kTrimOff[] = {Acknowledge(kNote)};
constexpr auto kTrim4mA = TrimPoint(4.0);
constexpr auto kTrim20mA = TrimPoint(20.0);

// What each CURROUTPADJSEL selection does.
struct TrimSelection {
  int16_t selection;
  std::span<const Step> steps;
};
// Selection 0 only shows the note; selections 1 and 2 trim at 4.0 and 20.0.
constexpr TrimSelection kTrimSelections[] = {{0, kTrimOff}, {1, kTrim4mA}, {2, kTrim20mA}};

void TrimCurrentOutput(MethodFrame& f) {
  if (!Run(f, kTrimStart)) return;
  // The selection is read again for each row, so steps that change CURROUTPADJSEL to a later row's
  // value make that row run too. A value outside 0 to 2 runs nothing after the start.
  for (const TrimSelection& t : kTrimSelections) {
    int16_t selection = 0;
    HR(f.services()->EnumeratedValue(gdx::Arg(L"CURROUTPADJSEL"), &selection));
    if (selection == t.selection && !Run(f, t.steps)) return;
  }
}

void ResetConfigurationChanged(MethodFrame& f) {
  constexpr int16_t kCommand = 38;
  host::IMethodServices* s = f.services();
  f.HandlingOff();
  host::ICharArray* status = f.Chars(L"status");
  int32_t result = 0;
  HR(s->SendCommand(kCommand, status, &result));
  if (!f.Continue()) return;
  uint8_t code = 0;
  // status holds three elements, so element 0 is readable even if the command wrote nothing. A
  // nonzero first byte is shown as the command's response status.
  HR(status->get_Element(0, &code));
  if (code != 0) {
    HR(s->DisplayResponseStatus(kCommand, code));
    // The body ends here, so Continue matters only for running the abort methods.
    f.Continue();
  }
}

void HeaderStatusUpdate(MethodFrame& f) {
  host::IMethodServices* s = f.services();
  gdx::Bool assigned = false;
  int16_t value = 0;
  HR(s->IntegerValue(gdx::Arg(L"device_status"), &value));
  const int32_t deviceStatus = value;
  HR(s->AssignInteger(gdx::Arg(L"header_state"), 0, &assigned));
  // header_state becomes 1 when any of the low eight bits of device_status other than 0x40 is set;
  // only otherwise is the last communication status consulted. Example: device_status 0x40 alone
  // defers to the communication status.
  if ((deviceStatus & 0xBF) != 0) {
    HR(s->AssignInteger(gdx::Arg(L"header_state"), 1, &assigned));
  } else {
    HR(s->IntegerValue(gdx::Arg(L"__GDX__LASTCOMMUNICATIONSTATUS"), &value));
    if (value != 0) HR(s->AssignInteger(gdx::Arg(L"header_state"), 1, &assigned));
  }
  // header_status receives header_state's final value, and then the values are saved.
  HR(s->AssignVariable(gdx::Arg(L"header_status"), gdx::Arg(L"header_state"), &assigned));
  int32_t status = 0;
  HR(s->SaveValues(&status));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

const ItemTable<MethodDef>& MethodTable() {
  // classFlag picks the single class flag that ComputeMethod sets. give_update_notice alone writes
  // its help before its label.
  static constexpr MethodDef kDefs[] = {
      {.name = L"return_to_normal",
       .label = L"Aborting return to normal|fr|Abandon retour norm|de|Abbruch Rückk. zu normal"
                L"|kt|no-marumo-doni modosimasu",
       .locals = kReturnToNormalLocals,
       .body = ReturnToNormal},
      {.name = L"give_update_notice",
       .label = L"Edit Notice",
       .help = L"Note to the operator that this information must be sent before further editing.",
       .helpFirst = true,
       .body = Nothing},
      {.name = L"SetFloatValToZero",
       .label = L"SetFloatValToZero",
       .classFlag = 8,
       .body = SetFloatValToZero},
      {.name = L"rd_HMISTATELOCKING",
       .label = L"rd_HMISTATELOCKING",
       .classFlag = 8,
       .locals = kStatusLocal,
       .body = ReadStateLocking},
      {.name = L"IsSymmetry",
       .label = L"IsSymmetry",
       .classFlag = 8,
       .locals = kStatusLocal,
       .body = IsSymmetry},
      {.name = L"TrimmCurrOutp1",
       .label = L"TrimmCurrOutp1",
       .help = kTrimHelp,
       .classFlag = 8,
       .locals = kTrimLocals,
       .body = TrimCurrentOutput},
      {.name = L"__GDX__ResetCCFMethod",
       .label = L"|en|Clear Configuration Changed Flag|de|Löschen des Konfigurationsmerkers",
       .help = L"|en|Clear the Configuration Changed Flag of the device. It has to be cleared "
               L"manually.|de|Zurücksetzen des Konfigurationsmerkers (Configuration Changed "
               L"Flag). Es muss vom Anwender manuell zurückgesetzt werden.",
       .classFlag = 9,
       .locals = kStatusLocal,
       .body = ResetConfigurationChanged},
      {.name = L"header_status_update",
       .label = L"Updates header Status",
       .classFlag = 0,
       .body = HeaderStatusUpdate},
  };
  // All definitions form one group of the table, built once on the first call.
  static const std::array<std::span<const MethodDef>, 1> kGroups = {kDefs};
  static const ItemTable<MethodDef> kTable{kGroups};
  return kTable;
}

host::ComPtr<host::IMethod> ComputeMethod(const MethodDef& def, host::IKernel*,
                                          host::IComponentModel*, host::IMethod* obj) {
  // With helpFirst, the help is written before the label even when it is empty. Otherwise only a
  // nonempty help is written, after the label.
  if (def.helpFirst) HR(obj->put_Help(gdx::Arg(def.help)));
  HR(obj->put_Label(gdx::Arg(def.label)));
  if (!def.helpFirst && !def.help.empty()) HR(obj->put_Help(gdx::Arg(def.help)));
  // Flags 0 to 10 are all cleared before the one in classFlag is set. Example: classFlag 9 leaves
  // only flag 9 true.
  if (def.classFlag >= 0) {
    constexpr int32_t kFlags = 11;
    ComPtr<host::IMethodClass> cls;
    HR(obj->get_Class(cls.put()));
    Need(cls, L"Class");
    for (int32_t i = 0; i < kFlags; ++i) HR(cls->put_Flag(i, false));
    HR(cls->put_Flag(def.classFlag, true));
  }
  return ComPtr<host::IMethod>(obj);
}

void ExecuteMethod(const MethodDef& def, host::IKernel* kernel, host::IComponentModel* cm,
                   std::wstring_view name, gdx::Variant* obj, gdx::Bool* inAbort) {
  // inAbort is only read. The frame, and the services it holds, live just for this body.
  MethodFrame frame(def, kernel, cm, name, obj, *inAbort);
  def.body(frame);
}

}  // namespace dd
