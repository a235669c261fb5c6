// The three binding modules, member lookup by kind, the method guards and
// the generic toString and valueOf.
#include "bindings/modules.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "bindings/bom_classes.names.h"
#include "bindings/bom_methods.names.h"
#include "bindings/bom_props.names.h"
#include "bindings/css_bindings.h"
#include "bindings/browser_objects.h"
#include "bindings/css_classes.names.h"
#include "bindings/css_methods.names.h"
#include "bindings/css_props.names.h"
#include "bindings/dom_core.h"
#include "bindings/dom_classes.names.h"
#include "bindings/dom_methods.names.h"
#include "bindings/dom_props.names.h"
#include "bindings/event_objects.h"
#include "bindings/html_document.h"
#include "bindings/html_elements.h"
#include "bindings/html_methods.h"
#include "bindings/html_metrics.h"
#include "bindings/page_scripts.h"
#include "bindings/script_host.h"
#include "bindings/window.h"
#include "bindings/script_messages.h"
#include "engine/page_events.list.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "script/jsstring.h"

namespace {

// The generated records keep the common heads' layout.
template <typename Method, typename Prop, typename Class>
constexpr bool LayoutMatches() {
  // Bind_MethodClasses, Bind_PropertyClasses and Bind_ClassDescendants find the class bits by
  // adding the size of the common head to a record's address. That works because the generated
  // records put those words directly behind the head, with a class's parent words before its
  // descendant words. A padding gap or a reordered field would make them read the wrong bits
  // without any error at run time.
  return offsetof(Method, arity) == offsetof(MethodRecord, arity) &&
         offsetof(Method, classes) == sizeof(MethodRecord) &&
         offsetof(Prop, flags) == offsetof(PropertyRecord, flags) &&
         offsetof(Prop, result_kind) == offsetof(PropertyRecord, result_kind) &&
         offsetof(Prop, classes) == sizeof(PropertyRecord) &&
         offsetof(Class, node_type) == offsetof(ClassRecord, node_type) &&
         offsetof(Class, parent) == sizeof(ClassRecord) &&
         offsetof(Class, descendants) == sizeof(ClassRecord) + sizeof(Class::parent);
}
// The checks run at compile time, once per module, because each module has its own generated
// record types with bit sets of its own width.
static_assert(LayoutMatches<BomMethodRecord, BomPropRecord, BomClassRecord>());
static_assert(LayoutMatches<DomMethodRecord, DomPropRecord, DomClassRecord>());
static_assert(LayoutMatches<CssMethodRecord, CssPropRecord, CssClassRecord>());
// One bit per class, in 32-bit words: one word holds the 12 BOM or the 5 CSS classes, while the 73
// DOM classes need three words (two hold 64, three hold 96).
static_assert(sizeof(BomMethodRecord::classes) == 4 && sizeof(DomMethodRecord::classes) == 12 &&
              sizeof(CssMethodRecord::classes) == 4);
// A class's position in its table is also its bit number and the low byte of an object's kind.
// Adding a class therefore changes this check, may need wider bit sets, and cannot go past 256
// classes in a module.
static_assert(kBomClassCount == 12 && kDomClassCount == 73 && kCssClassCount == 5);

// Natives and handlers by record index (every listed member has its body;
// the tests check that no slot is empty).
constexpr std::array<NativeFunction, kBomMethodCount> kBomNatives = [] {
  // The braces set every slot to null, so a member that gets no assignment below would be handed
  // out by Bind_FindMethod as a null function. The index is the record's id, which the BOM_METHOD_
  // constants must match.
  std::array<NativeFunction, kBomMethodCount> t{};
  t[BOM_METHOD_ASSIGN] = Bind_BomAssign;
  t[BOM_METHOD_BACK] = Bind_BomBack;
  t[BOM_METHOD_CLEARINTERVAL] = Bind_BomClearInterval;
  t[BOM_METHOD_CLEARTIMEOUT] = Bind_BomClearTimeout;
  t[BOM_METHOD_FORWARD] = Bind_BomForward;
  t[BOM_METHOD_GO] = Bind_BomGo;
  t[BOM_METHOD_RELOAD] = Bind_BomReload;
  t[BOM_METHOD_REPLACE] = Bind_BomReplace;
  t[BOM_METHOD_SCROLL] = Bind_BomScroll;
  t[BOM_METHOD_SCROLLBY] = Bind_BomScrollBy;
  t[BOM_METHOD_SCROLLTO] = Bind_BomScrollTo;
  t[BOM_METHOD_SETINTERVAL] = Bind_BomSetInterval;
  t[BOM_METHOD_SETTIMEOUT] = Bind_BomSetTimeout;
  // toString and valueOf of this module both end in ObjectText, which answers the URL for a
  // Location and the class name in brackets for other objects.
  t[BOM_METHOD_TOSTRING] = Bind_ObjectToString;
  t[BOM_METHOD_VALUEOF] = Bind_ObjectValueOf;
  t[BOM_METHOD_ADDEVENTLISTENER] = Bind_AddEventListenerNative;
  t[BOM_METHOD_REMOVEEVENTLISTENER] = Bind_RemoveEventListenerNative;
  t[BOM_METHOD_ATTACHEVENT] = Bind_AttachEvent;
  t[BOM_METHOD_DETACHEVENT] = Bind_DetachEvent;
  t[BOM_METHOD_ALERT] = Bind_WindowAlert;
  t[BOM_METHOD_CONFIRM] = Bind_WindowConfirm;
  t[BOM_METHOD_PROMPT] = Bind_WindowPrompt;
  t[BOM_METHOD_CLOSE] = Bind_WindowClose;
  // Several methods share this native. Their entries are still needed: the name is found in the
  // method table whatever the slot holds, and the slot is passed on to the caller unchecked.
  t[BOM_METHOD_BLUR] = Bind_BomNothing;
  t[BOM_METHOD_CAPTUREEVENTS] = Bind_BomNothing;
  t[BOM_METHOD_FIND] = Bind_BomFind;
  t[BOM_METHOD_FOCUS] = Bind_BomFocus;
  t[BOM_METHOD_HOME] = Bind_BomHome;
  t[BOM_METHOD_JAVAENABLED] = Bind_BomJavaEnabled;
  t[BOM_METHOD_MOVEBY] = Bind_BomNothing;
  t[BOM_METHOD_MOVETO] = Bind_BomNothing;
  t[BOM_METHOD_OPEN] = Bind_BomOpen;
  t[BOM_METHOD_PREFERENCE] = Bind_BomNothing;
  t[BOM_METHOD_PRINT] = Bind_BomNothing;
  t[BOM_METHOD_RANDOM] = Bind_BomNothing;
  t[BOM_METHOD_REFRESH] = Bind_BomRefreshPlugins;
  t[BOM_METHOD_RESIZEBY] = Bind_BomNothing;
  t[BOM_METHOD_RESIZETO] = Bind_BomNothing;
  t[BOM_METHOD_SAVEPREFERENCES] = Bind_BomNothing;
  t[BOM_METHOD_SIGNTEXT] = Bind_BomNothing;
  t[BOM_METHOD_STOP] = Bind_BomStop;
  t[BOM_METHOD_TAINTENABLED] = Bind_BomTaintEnabled;
  return t;
}();
constexpr std::array<NativeFunction, kDomMethodCount> kDomNatives = [] {
  // Same scheme as the BOM table, indexed by the ids of the DOM method records. A native can stand
  // in many slots; which method was called is told by the record attached to the function object,
  // as ObjectText reads it.
  std::array<NativeFunction, kDomMethodCount> t{};
  t[DOM_METHOD_APPENDCHILD] = Bind_DomAppendChild;
  t[DOM_METHOD_APPENDDATA] = Bind_DomAppendData;
  t[DOM_METHOD_CLONENODE] = Bind_DomCloneNode;
  t[DOM_METHOD_CREATEATTRIBUTE] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATECDATASECTION] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATECOMMENT] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATEDOCUMENTFRAGMENT] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATEELEMENT] = Bind_DomCreateElement;
  t[DOM_METHOD_CREATEENTITYREFERENCE] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATEPROCESSINGINSTRUCTION] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATETEXTNODE] = Bind_DomCreateTextNode;
  t[DOM_METHOD_DELETEDATA] = Bind_DomDeleteData;
  t[DOM_METHOD_GETATTRIBUTE] = Bind_DomGetAttribute;
  t[DOM_METHOD_GETATTRIBUTENODE] = Bind_DomGetAttributeNode;
  t[DOM_METHOD_GETELEMENTSBYTAGNAME] = Bind_DomGetElementsByTagName;
  t[DOM_METHOD_GETNAMEDITEM] = Bind_DomGetNamedItem;
  t[DOM_METHOD_HASATTRIBUTE] = Bind_DomHasAttribute;
  t[DOM_METHOD_HASATTRIBUTES] = Bind_DomReturnTrue;
  t[DOM_METHOD_HASCHILDNODES] = Bind_DomHasChildNodes;
  t[DOM_METHOD_HASFEATURE] = Bind_DomHasFeature;
  t[DOM_METHOD_INSERTBEFORE] = Bind_DomInsertBefore;
  t[DOM_METHOD_INSERTDATA] = Bind_DomInsertData;
  t[DOM_METHOD_ITEM] = Bind_DomItem;
  t[DOM_METHOD_NAMEDITEM] = Bind_DomNamedItem;
  t[DOM_METHOD_NORMALIZE] = Bind_DomReturnUndefined;
  t[DOM_METHOD_REMOVEATTRIBUTE] = Bind_DomRemoveAttribute;
  t[DOM_METHOD_REMOVEATTRIBUTENODE] = Bind_DomRemoveAttributeNode;
  t[DOM_METHOD_REMOVECHILD] = Bind_DomRemoveChild;
  t[DOM_METHOD_REMOVENAMEDITEM] = Bind_DomReturnUndefined;
  t[DOM_METHOD_REPLACECHILD] = Bind_DomReplaceChild;
  t[DOM_METHOD_REPLACEDATA] = Bind_DomReplaceData;
  t[DOM_METHOD_SETATTRIBUTE] = Bind_DomSetAttribute;
  t[DOM_METHOD_SETATTRIBUTENODE] = Bind_DomSetAttributeNode;
  t[DOM_METHOD_SETNAMEDITEM] = Bind_DomReturnUndefined;
  t[DOM_METHOD_SPLITTEXT] = Bind_DomReturnUndefined;
  t[DOM_METHOD_SUBSTRINGDATA] = Bind_DomSubstringData;
  // The DOM module has its own toString and valueOf natives here, unlike the BOM and CSS tables,
  // which use the generic pair at the end of this file.
  t[DOM_METHOD_TOSTRING] = Bind_DomToString;
  t[DOM_METHOD_VALUEOF] = Bind_DomValueOf;
  t[DOM_METHOD_GETELEMENTBYID] = Bind_HtmlGetElementById;
  t[DOM_METHOD_INSERTCELL] = Bind_HtmlInsertCell;
  t[DOM_METHOD_INSERTROW] = Bind_HtmlInsertRow;
  t[DOM_METHOD_GETELEMENTSBYNAME] = Bind_HtmlGetElementsByName;
  t[DOM_METHOD_ADD] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATECAPTION] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATETHEAD] = Bind_DomReturnUndefined;
  t[DOM_METHOD_CREATETFOOT] = Bind_DomReturnUndefined;
  t[DOM_METHOD_DELETECAPTION] = Bind_DomReturnUndefined;
  t[DOM_METHOD_DELETETHEAD] = Bind_DomReturnUndefined;
  t[DOM_METHOD_DELETETFOOT] = Bind_DomReturnUndefined;
  t[DOM_METHOD_DELETEROW] = Bind_DomReturnUndefined;
  t[DOM_METHOD_DELETECELL] = Bind_DomReturnUndefined;
  // The listener natives are the same functions as in the BOM table, so they are called with
  // windows as well as nodes as their object.
  t[DOM_METHOD_ADDEVENTLISTENER] = Bind_AddEventListenerNative;
  t[DOM_METHOD_REMOVEEVENTLISTENER] = Bind_RemoveEventListenerNative;
  t[DOM_METHOD_ATTACHEVENT] = Bind_AttachEvent;
  t[DOM_METHOD_DETACHEVENT] = Bind_DetachEvent;
  t[DOM_METHOD_DISPATCHEVENT] = Bind_NodeDispatchEvent;
  t[DOM_METHOD_CREATEEVENT] = Bind_DocumentCreateEvent;
  t[DOM_METHOD_CLEAR] = Bind_HtmlClear;
  t[DOM_METHOD_FOCUS] = Bind_HtmlFocus;
  t[DOM_METHOD_BLUR] = Bind_HtmlBlur;
  t[DOM_METHOD_CLICK] = Bind_HtmlClick;
  t[DOM_METHOD_SELECT] = Bind_HtmlSelect;
  t[DOM_METHOD_SUBMIT] = Bind_HtmlSubmit;
  t[DOM_METHOD_RESET] = Bind_HtmlReset;
  t[DOM_METHOD_REMOVE] = Bind_HtmlRemoveOption;
  t[DOM_METHOD_OPEN] = Bind_HtmlOpen;
  t[DOM_METHOD_CLOSE] = Bind_DocumentClose;
  t[DOM_METHOD_WRITE] = Bind_HtmlWrite;
  t[DOM_METHOD_WRITELN] = Bind_HtmlWriteln;
  return t;
}();
constexpr std::array<NativeFunction, kCssMethodCount> kCssNatives = [] {
  std::array<NativeFunction, kCssMethodCount> t{};
  // The method table holds one entry per name for the whole module, so a native listed here serves
  // all the classes whose bit is set in that method's record.
  t[CSS_METHOD_APPEND] = Bind_CssInertMethod;
  t[CSS_METHOD_DELETE] = Bind_CssInertMethod;
  t[CSS_METHOD_ITEM] = Bind_CssItem;
  t[CSS_METHOD_TOSTRING] = Bind_ObjectToString;
  t[CSS_METHOD_VALUEOF] = Bind_ObjectValueOf;
  return t;
}();

constexpr std::array<PropertyHandler, kBomPropCount> kBomHandlers = [] {
  // Property handlers are indexed by the ids of the property records. One handler often serves a
  // group of names, such as the parts of a location, and is given the property record to tell
  // which of them is meant.
  std::array<PropertyHandler, kBomPropCount> t{};
  t[BOM_PROP_DOCUMENT] = Bind_WindowDocument;
  t[BOM_PROP_HASH] = Bind_BomLocationPart;
  t[BOM_PROP_HISTORY] = Bind_BomWindowObject;
  t[BOM_PROP_HOST] = Bind_BomLocationPart;
  t[BOM_PROP_HOSTNAME] = Bind_BomLocationPart;
  t[BOM_PROP_HREF] = Bind_BomLocationPart;
  t[BOM_PROP_LOCATION] = Bind_BomLocation;
  t[BOM_PROP_ONBLUR] = Bind_WindowEventHandler;
  t[BOM_PROP_ONFOCUS] = Bind_WindowEventHandler;
  t[BOM_PROP_ONLOAD] = Bind_WindowEventHandler;
  t[BOM_PROP_ONUNLOAD] = Bind_WindowEventHandler;
  t[BOM_PROP_PATHNAME] = Bind_BomLocationPart;
  t[BOM_PROP_PORT] = Bind_BomLocationPart;
  t[BOM_PROP_PROTOCOL] = Bind_BomLocationPart;
  t[BOM_PROP_SEARCH] = Bind_BomLocationPart;
  t[BOM_PROP_APPCODENAME] = Bind_BomNavigatorString;
  t[BOM_PROP_APPNAME] = Bind_BomNavigatorString;
  t[BOM_PROP_APPVERSION] = Bind_BomNavigatorString;
  t[BOM_PROP_AVAILHEIGHT] = Bind_BomScreen;
  t[BOM_PROP_AVAILLEFT] = Bind_BomScreen;
  t[BOM_PROP_AVAILTOP] = Bind_BomScreen;
  t[BOM_PROP_AVAILWIDTH] = Bind_BomScreen;
  t[BOM_PROP_CLOSED] = Bind_BomClosed;
  t[BOM_PROP_COLORDEPTH] = Bind_BomScreen;
  t[BOM_PROP_COOKIEENABLED] = Bind_BomCookieEnabled;
  t[BOM_PROP_CRYPTO] = Bind_BomLocation;
  t[BOM_PROP_CURRENT] = Bind_BomUnanswered;
  t[BOM_PROP_DEFAULTSTATUS] = Bind_BomStatus;
  t[BOM_PROP_DESCRIPTION] = Bind_BomPluginText;
  t[BOM_PROP_ENABLEDPLUGIN] = Bind_BomEnabledPlugin;
  t[BOM_PROP_FILENAME] = Bind_BomPluginText;
  t[BOM_PROP_FRAMES] = Bind_BomListObject;
  t[BOM_PROP_HEIGHT] = Bind_BomScreen;
  t[BOM_PROP_INNERHEIGHT] = Bind_BomViewMetric;
  t[BOM_PROP_INNERWIDTH] = Bind_BomViewMetric;
  t[BOM_PROP_LANGUAGE] = Bind_BomNavigatorString;
  t[BOM_PROP_LENGTH] = Bind_BomLength;
  t[BOM_PROP_LOCATIONBAR] = Bind_BomWindowObject;
  t[BOM_PROP_MENUBAR] = Bind_BomWindowObject;
  t[BOM_PROP_MIMETYPES] = Bind_BomListObject;
  t[BOM_PROP_NAME] = Bind_BomName;
  t[BOM_PROP_NAVIGATOR] = Bind_BomWindowObject;
  t[BOM_PROP_NEXT] = Bind_BomUnanswered;
  t[BOM_PROP_OPENER] = Bind_BomOpener;
  t[BOM_PROP_OUTERHEIGHT] = Bind_BomViewMetric;
  t[BOM_PROP_OUTERWIDTH] = Bind_BomViewMetric;
  t[BOM_PROP_PAGEXOFFSET] = Bind_BomUnanswered;
  t[BOM_PROP_PAGEYOFFSET] = Bind_BomUnanswered;
  t[BOM_PROP_PARENT] = Bind_BomRelatedWindow;
  t[BOM_PROP_PERSONALBAR] = Bind_BomWindowObject;
  t[BOM_PROP_PIXELDEPTH] = Bind_BomScreen;
  t[BOM_PROP_PLATFORM] = Bind_BomNavigatorString;
  t[BOM_PROP_PLUGINS] = Bind_BomListObject;
  t[BOM_PROP_PREVIOUS] = Bind_BomUnanswered;
  t[BOM_PROP_SCREEN] = Bind_BomWindowObject;
  t[BOM_PROP_SCREENX] = Bind_BomViewMetric;
  t[BOM_PROP_SCREENY] = Bind_BomViewMetric;
  t[BOM_PROP_SCROLLBARS] = Bind_BomWindowObject;
  t[BOM_PROP_SCROLLX] = Bind_BomViewMetric;
  t[BOM_PROP_SCROLLY] = Bind_BomViewMetric;
  t[BOM_PROP_SELF] = Bind_BomRelatedWindow;
  t[BOM_PROP_STATUS] = Bind_BomStatus;
  t[BOM_PROP_STATUSBAR] = Bind_BomWindowObject;
  t[BOM_PROP_SUFFIXES] = Bind_BomPluginText;
  t[BOM_PROP_TOOLBAR] = Bind_BomWindowObject;
  t[BOM_PROP_TOP] = Bind_BomRelatedWindow;
  t[BOM_PROP_TYPE] = Bind_BomPluginText;
  t[BOM_PROP_USERAGENT] = Bind_BomPluginText;
  t[BOM_PROP_VISIBLE] = Bind_BomUnanswered;
  t[BOM_PROP_WIDTH] = Bind_BomScreen;
  t[BOM_PROP_WINDOW] = Bind_BomRelatedWindow;
  t[BOM_PROP_ONBLUR] = Bind_WindowEventHandler;
  t[BOM_PROP_ONFOCUS] = Bind_WindowEventHandler;
  t[BOM_PROP_ONLOAD] = Bind_WindowEventHandler;
  t[BOM_PROP_ONUNLOAD] = Bind_WindowEventHandler;
  return t;
}();
constexpr std::array<PropertyHandler, kDomPropCount> kDomHandlers = [] {
  // A name has a single slot here however many classes carry it, so a handler for a shared name
  // has to choose its meaning by the object's kind. The class bits of the record decide which
  // classes have the property at all.
  std::array<PropertyHandler, kDomPropCount> t{};
  t[DOM_PROP_ATTRIBUTES] = Bind_DomCollection;
  t[DOM_PROP_COOKIE] = Bind_HtmlDocumentCookie;
  t[DOM_PROP_LASTMODIFIED] = Bind_HtmlLastModified;
  t[DOM_PROP_CHILDNODES] = Bind_DomCollection;
  t[DOM_PROP_DATA] = Bind_HtmlObjectData;
  t[DOM_PROP_DOCTYPE] = Bind_DomObjectProperty;
  t[DOM_PROP_DOCUMENTELEMENT] = Bind_DomDocumentElement;
  t[DOM_PROP_ENTITIES] = Bind_DomObjectProperty;
  t[DOM_PROP_FIRSTCHILD] = Bind_DomNavigate;
  t[DOM_PROP_IMPLEMENTATION] = Bind_DomObjectProperty;
  t[DOM_PROP_LASTCHILD] = Bind_DomNavigate;
  t[DOM_PROP_LOCALNAME] = Bind_DomDocumentDomain;
  t[DOM_PROP_NAMESPACEURI] = Bind_DomDocumentDomain;
  t[DOM_PROP_NEXTSIBLING] = Bind_DomNavigate;
  t[DOM_PROP_NODENAME] = Bind_DomNodeName;
  t[DOM_PROP_NODETYPE] = Bind_DomNodeType;
  t[DOM_PROP_NODEVALUE] = Bind_DomNodeValue;
  t[DOM_PROP_NOTATIONNAME] = Bind_DomDocumentDomain;
  t[DOM_PROP_NOTATIONS] = Bind_DomObjectProperty;
  t[DOM_PROP_OWNERDOCUMENT] = Bind_DomDocumentObject;
  t[DOM_PROP_PARENTNODE] = Bind_DomNavigate;
  t[DOM_PROP_PARENTELEMENT] = Bind_DomNavigate;
  t[DOM_PROP_OFFSETPARENT] = Bind_DomNavigate;
  t[DOM_PROP_PREFIX] = Bind_DomDocumentDomain;
  t[DOM_PROP_PREVIOUSSIBLING] = Bind_DomNavigate;
  t[DOM_PROP_PUBLICID] = Bind_DomDocumentDomain;
  t[DOM_PROP_SPECIFIED] = Bind_DomBooleanInfo;
  t[DOM_PROP_SYSTEMID] = Bind_DomDocumentDomain;
  t[DOM_PROP_TAGNAME] = Bind_DomTagName;
  // The HTML element and HTMLDocument members.
  t[DOM_PROP_ID] = Bind_HtmlReflect;
  t[DOM_PROP_TITLE] = Bind_HtmlReflect;
  t[DOM_PROP_LANG] = Bind_HtmlReflect;
  t[DOM_PROP_CLASSNAME] = Bind_HtmlReflect;
  t[DOM_PROP_DIR] = Bind_HtmlKeyword;
  t[DOM_PROP_ACCESSKEY] = Bind_HtmlReflect;
  t[DOM_PROP_ALT] = Bind_HtmlReflect;
  t[DOM_PROP_BORDER] = Bind_HtmlReflect;
  t[DOM_PROP_CELLPADDING] = Bind_HtmlReflect;
  t[DOM_PROP_CELLSPACING] = Bind_HtmlReflect;
  t[DOM_PROP_SUMMARY] = Bind_HtmlReflect;
  t[DOM_PROP_COLOR] = Bind_HtmlReflect;
  t[DOM_PROP_FACE] = Bind_HtmlReflect;
  // Size shares its handler with cols because both are numbers for some classes (text area, select
  // list) and the attribute's text for others, which plain reflection could not express.
  t[DOM_PROP_SIZE] = Bind_HtmlColsSize;
  t[DOM_PROP_REL] = Bind_HtmlReflect;
  t[DOM_PROP_REV] = Bind_HtmlReflect;
  t[DOM_PROP_HREFLANG] = Bind_HtmlReflect;
  t[DOM_PROP_CHARSET] = Bind_HtmlReflect;
  t[DOM_PROP_HTMLFOR] = Bind_HtmlReflect;
  t[DOM_PROP_HTTPEQUIV] = Bind_HtmlReflect;
  t[DOM_PROP_CONTENT] = Bind_HtmlReflect;
  t[DOM_PROP_ACCEPTCHARSET] = Bind_HtmlReflect;
  t[DOM_PROP_ENCTYPE] = Bind_HtmlReflect;
  t[DOM_PROP_MEDIA] = Bind_HtmlReflect;
  t[DOM_PROP_ABBR] = Bind_HtmlReflect;
  t[DOM_PROP_AXIS] = Bind_HtmlReflect;
  t[DOM_PROP_HEADERS] = Bind_HtmlReflect;
  t[DOM_PROP_SCOPE] = Bind_HtmlReflect;
  t[DOM_PROP_CH] = Bind_HtmlReflect;
  t[DOM_PROP_CHOFF] = Bind_HtmlReflect;
  t[DOM_PROP_LABEL] = Bind_HtmlReflect;
  t[DOM_PROP_ALIGN] = Bind_HtmlKeyword;
  t[DOM_PROP_CLEAR] = Bind_HtmlKeyword;
  t[DOM_PROP_VALIGN] = Bind_HtmlKeyword;
  t[DOM_PROP_WIDTH] = Bind_HtmlDocumentSize;
  t[DOM_PROP_HEIGHT] = Bind_HtmlDocumentSize;
  t[DOM_PROP_COLSPAN] = Bind_HtmlNumber;
  t[DOM_PROP_ROWSPAN] = Bind_HtmlNumber;
  t[DOM_PROP_SPAN] = Bind_HtmlNumber;
  t[DOM_PROP_START] = Bind_HtmlNumber;
  t[DOM_PROP_TABINDEX] = Bind_HtmlNumber;
  t[DOM_PROP_COMPACT] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_NOWRAP] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_MULTIPLE] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_NOSHADE] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_ISMAP] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_DEFER] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_NOHREF] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_NORESIZE] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_DECLARE] = Bind_HtmlBooleanAttribute;
  t[DOM_PROP_TYPE] = Bind_HtmlType;
  t[DOM_PROP_CHECKED] = Bind_HtmlControl;
  t[DOM_PROP_DEFAULTCHECKED] = Bind_HtmlControl;
  t[DOM_PROP_DEFAULTVALUE] = Bind_HtmlControl;
  t[DOM_PROP_SELECTED] = Bind_HtmlControl;
  t[DOM_PROP_DEFAULTSELECTED] = Bind_HtmlControl;
  t[DOM_PROP_SELECTEDINDEX] = Bind_HtmlControl;
  t[DOM_PROP_INDEX] = Bind_HtmlControl;
  t[DOM_PROP_DISABLED] = Bind_HtmlControl;
  t[DOM_PROP_READONLY] = Bind_HtmlControl;
  t[DOM_PROP_MAXLENGTH] = Bind_HtmlControl;
  t[DOM_PROP_HREF] = Bind_HtmlHref;
  // Kept apart from the other URL attributes below: a write to a script element's src also has to
  // load the script before the attribute is set.
  t[DOM_PROP_SRC] = Bind_HtmlSource;
  t[DOM_PROP_FORM] = Bind_HtmlForm;
  t[DOM_PROP_INNERHTML] = Bind_HtmlMarkup;
  t[DOM_PROP_OUTERHTML] = Bind_HtmlMarkup;
  t[DOM_PROP_INNERTEXT] = Bind_HtmlMarkup;
  t[DOM_PROP_OUTERTEXT] = Bind_HtmlMarkup;
  t[DOM_PROP_OFFSETLEFT] = Bind_HtmlOffsetMetric;
  t[DOM_PROP_OFFSETTOP] = Bind_HtmlOffsetMetric;
  t[DOM_PROP_OFFSETWIDTH] = Bind_HtmlOffsetMetric;
  t[DOM_PROP_OFFSETHEIGHT] = Bind_HtmlOffsetMetric;
  t[DOM_PROP_SCROLLWIDTH] = Bind_HtmlOffsetMetric;
  t[DOM_PROP_SCROLLHEIGHT] = Bind_HtmlOffsetMetric;
  t[DOM_PROP_ONBLUR] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONCHANGE] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONCLICK] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONDBLCLICK] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONFOCUS] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONKEYDOWN] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONKEYPRESS] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONKEYUP] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONLOAD] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONMOUSEDOWN] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONMOUSEMOVE] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONMOUSEOUT] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONMOUSEOVER] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONMOUSEUP] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONRESET] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONSELECT] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONSUBMIT] = Bind_HtmlEventHandler;
  t[DOM_PROP_ONUNLOAD] = Bind_HtmlEventHandler;
  t[DOM_PROP_CONTENTWINDOW] = Bind_HtmlContentWindow;
  t[DOM_PROP_CONTENTDOCUMENT] = Bind_HtmlContentDocument;
  t[DOM_PROP_BODY] = Bind_HtmlBody;
  t[DOM_PROP_CAPTION] = Bind_HtmlTableSection;
  t[DOM_PROP_THEAD] = Bind_HtmlTableSection;
  t[DOM_PROP_TFOOT] = Bind_HtmlTableSection;
  t[DOM_PROP_ALL] = Bind_HtmlCollection;
  t[DOM_PROP_ANCHORS] = Bind_HtmlCollection;
  t[DOM_PROP_APPLETS] = Bind_HtmlCollection;
  t[DOM_PROP_EMBEDS] = Bind_HtmlCollection;
  t[DOM_PROP_FORMS] = Bind_HtmlCollection;
  t[DOM_PROP_IMAGES] = Bind_HtmlCollection;
  t[DOM_PROP_LINKS] = Bind_HtmlCollection;
  t[DOM_PROP_AREAS] = Bind_HtmlCollection;
  t[DOM_PROP_CHILDREN] = Bind_HtmlCollection;
  t[DOM_PROP_ELEMENTS] = Bind_HtmlCollection;
  t[DOM_PROP_OPTIONS] = Bind_HtmlCollection;
  t[DOM_PROP_TBODIES] = Bind_HtmlCollection;
  // Rows is not served by the collection handler like cells: it is a collection of a table or
  // section, but a number of a text area and a text of a frameset.
  t[DOM_PROP_ROWS] = Bind_HtmlRows;
  t[DOM_PROP_CELLS] = Bind_HtmlCollection;
  t[DOM_PROP_TEXT] = Bind_HtmlDocumentColor;
  t[DOM_PROP_BGCOLOR] = Bind_HtmlBgColor;
  t[DOM_PROP_LENGTH] = Bind_HtmlLength;
  t[DOM_PROP_NAME] = Bind_HtmlName;
  t[DOM_PROP_TARGET] = Bind_HtmlTarget;
  t[DOM_PROP_VALUE] = Bind_HtmlValue;
  t[DOM_PROP_STYLE] = Bind_HtmlStyleOrLocation;
  t[DOM_PROP_CURRENTSTYLE] = Bind_HtmlStyleOrLocation;
  t[DOM_PROP_STYLESHEETS] = Bind_HtmlStyleOrLocation;
  t[DOM_PROP_LOCATION] = Bind_HtmlStyleOrLocation;
  t[DOM_PROP_PLUGINS] = Bind_HtmlDocumentPlugins;
  t[DOM_PROP_URL] = Bind_HtmlDocumentUrl;
  t[DOM_PROP_REFERRER] = Bind_HtmlDocumentUrl;
  t[DOM_PROP_DOMAIN] = Bind_HtmlDocumentUrl;
  t[DOM_PROP_FGCOLOR] = Bind_HtmlDocumentColor;
  t[DOM_PROP_ALINKCOLOR] = Bind_HtmlDocumentColor;
  t[DOM_PROP_LINKCOLOR] = Bind_HtmlDocumentColor;
  t[DOM_PROP_VLINKCOLOR] = Bind_HtmlDocumentColor;
  t[DOM_PROP_ALINK] = Bind_HtmlDocumentColor;
  t[DOM_PROP_LINK] = Bind_HtmlDocumentColor;
  t[DOM_PROP_VLINK] = Bind_HtmlDocumentColor;
  t[DOM_PROP_HASH] = Bind_HtmlUrlPart;
  t[DOM_PROP_HOST] = Bind_HtmlUrlPart;
  t[DOM_PROP_HOSTNAME] = Bind_HtmlUrlPart;
  t[DOM_PROP_PATHNAME] = Bind_HtmlUrlPart;
  t[DOM_PROP_PORT] = Bind_HtmlUrlPart;
  t[DOM_PROP_PROTOCOL] = Bind_HtmlUrlPart;
  t[DOM_PROP_SEARCH] = Bind_HtmlUrlPart;
  t[DOM_PROP_ACTION] = Bind_HtmlFormAttr;
  t[DOM_PROP_METHOD] = Bind_HtmlFormAttr;
  t[DOM_PROP_EVENT] = Bind_HtmlScriptEvent;
  t[DOM_PROP_ACCEPT] = Bind_HtmlReflect;
  t[DOM_PROP_ARCHIVE] = Bind_HtmlReflect;
  t[DOM_PROP_CITE] = Bind_HtmlReflect;
  t[DOM_PROP_CODE] = Bind_HtmlReflect;
  t[DOM_PROP_CODETYPE] = Bind_HtmlReflect;
  t[DOM_PROP_COORDS] = Bind_HtmlReflect;
  t[DOM_PROP_DATETIME] = Bind_HtmlReflect;
  t[DOM_PROP_FRAMEBORDER] = Bind_HtmlReflect;
  t[DOM_PROP_HSPACE] = Bind_HtmlReflect;
  t[DOM_PROP_VSPACE] = Bind_HtmlReflect;
  t[DOM_PROP_MARGINHEIGHT] = Bind_HtmlReflect;
  t[DOM_PROP_MARGINWIDTH] = Bind_HtmlReflect;
  t[DOM_PROP_OBJECT] = Bind_HtmlReflect;
  t[DOM_PROP_PROFILE] = Bind_HtmlReflect;
  t[DOM_PROP_PROMPT] = Bind_HtmlReflect;
  t[DOM_PROP_SCHEME] = Bind_HtmlReflect;
  t[DOM_PROP_STANDBY] = Bind_HtmlReflect;
  t[DOM_PROP_VERSION] = Bind_HtmlReflect;
  t[DOM_PROP_FRAME] = Bind_HtmlKeyword;
  t[DOM_PROP_RULES] = Bind_HtmlKeyword;
  t[DOM_PROP_SCROLLING] = Bind_HtmlKeyword;
  t[DOM_PROP_SHAPE] = Bind_HtmlKeyword;
  t[DOM_PROP_VALUETYPE] = Bind_HtmlKeyword;
  // These names hold URLs, so a read gives the attribute resolved against the document's base
  // rather than the text as written, which the reflecting handler would give.
  t[DOM_PROP_BACKGROUND] = Bind_HtmlUrlAttribute;
  t[DOM_PROP_CODEBASE] = Bind_HtmlUrlAttribute;
  t[DOM_PROP_LONGDESC] = Bind_HtmlUrlAttribute;
  t[DOM_PROP_LOWSRC] = Bind_HtmlUrlAttribute;
  t[DOM_PROP_USEMAP] = Bind_HtmlUrlAttribute;
  t[DOM_PROP_COLS] = Bind_HtmlColsSize;
  // A read through the size handler may find the layout pending. It then marks the native call to
  // run again, so a script statement that reads these properties can be entered more than once
  // before it yields a value.
  t[DOM_PROP_CLIENTWIDTH] = Bind_HtmlClientSize;
  t[DOM_PROP_CLIENTHEIGHT] = Bind_HtmlClientSize;
  t[DOM_PROP_SCROLLLEFT] = Bind_HtmlScrollPosition;
  t[DOM_PROP_SCROLLTOP] = Bind_HtmlScrollPosition;
  t[DOM_PROP_COMPLETE] = Bind_HtmlComplete;
  t[DOM_PROP_CELLINDEX] = Bind_HtmlIndex;
  t[DOM_PROP_ROWINDEX] = Bind_HtmlIndex;
  t[DOM_PROP_SECTIONROWINDEX] = Bind_HtmlIndex;
  return t;
}();
// The CSS module: every style property has the one style handler; length
// and the inert members of StyleSheet and MediaList have their own.
constexpr std::array<PropertyHandler, kCssPropCount> kCssHandlers = [] {
  std::array<PropertyHandler, kCssPropCount> t{};
  // The loop has to come first: it fills all slots with the style handler, and the assignments
  // after it replace the few that differ. Run in the other order, it would overwrite length and
  // the inert members.
  for (int32_t i = 0; i < kCssPropCount; ++i) t[size_t(i)] = Bind_CssStyleProperty;
  t[CSS_MEMBER_LENGTH] = Bind_StyleSheetListLength;
  // Style sheet and media list members share the property table with the style properties, so they
  // need their own entries here to keep them away from the style handler.
  for (int32_t i : {CSS_MEMBER_DISABLED, CSS_MEMBER_HREF, CSS_MEMBER_TITLE, CSS_MEMBER_TYPE,
                    CSS_MEMBER_MEDIA, CSS_MEMBER_OWNERNODE, CSS_MEMBER_PARENTSTYLESHEET,
                    CSS_MEMBER_MEDIATEXT})
    t[size_t(i)] = Bind_CssInertProperty;
  return t;
}();

// The names of a table lie in one block of text and a record stores its offset into it. The result
// points into that block, so nothing is allocated or to be freed; the length is in the record.
const char* BlobText(const NameTable* table, const NameRecord* record) {
  return table->names + record->name_offset;
}

// Steps in bytes because the generated records are longer than the common head and differ in size
// between modules: with a size of 20, index 3 is at byte 60. Indexing a NameRecord array instead
// would land inside a record. The index is not checked here; FindIn and Bind_ClassRecordAt check
// it before they call.
const void* RecordAt(const NameTable* table, int32_t size, int32_t index) {
  return static_cast<const char*>(table->records) + ptrdiff_t(size) * index;
}

// A record of a member table by name or (null name) by index.
const NameRecord* FindIn(const NameTable* table, int32_t count, int32_t size, const char* name,
                         int32_t length_or_index) {
  // A null name changes the meaning of the last argument from a length to a position in the table.
  // Bind_NextMember walks the tables this way; a position outside 0 to count - 1 gives null.
  if (name == nullptr) {
    if (length_or_index < 0 || length_or_index >= count) return nullptr;
    return static_cast<const NameRecord*>(RecordAt(table, size, length_or_index));
  }
  // An empty table or a negative length is answered here, before the name search sees it.
  if (count == 0 || length_or_index < 0) return nullptr;
  return static_cast<const NameRecord*>(Str_FindName(*table, name, length_or_index));
}

// The name is an optional extra result: Bind_FindMember and Bind_NextMember pass null for it and
// take the name from the record instead.
void FillName(const NameTable* table, const NameRecord* record, BindingName* out) {
  if (out != nullptr) *out = BindingName{BlobText(table, record), record->length};
}

// The three type arguments supply what the tables themselves don't carry: the byte size of their
// records. They must be the types the passed tables were generated with, or lookups by position
// would step with the wrong stride. The rest of the module code works on the common heads and
// needs no templates.
template <typename Method, typename Prop, typename Class>
void InitModule(BindingModule* module, int32_t index, const NameTable* classes,
                int32_t class_count, const NameTable* methods, int32_t method_count,
                const NativeFunction* natives, const NameTable* properties,
                int32_t property_count, const PropertyHandler* handlers,
                NativeStartFunction guard) {
  *module = BindingModule{};
  // Lookups by kind go through these pointers and not straight to the functions, so a module in
  // the list can bring its own lookup. The built-in modules share the same ones and differ in
  // their guard and tables.
  module->findMethod = Bind_FindMethod;
  module->checkMethodCall = guard;
  module->findProperty = Bind_FindProperty;
  module->testClassBit = Bind_TestClassBit;
  module->classRecords = classes->records;
  module->classRecordSize = int32_t(sizeof(Class));
  module->classes = classes;
  module->methodTable = natives;
  module->propertyTable = handlers;
  // Has to equal the module's slot in the binding list, since ModuleAt treats a module found in
  // another slot as absent.
  module->index = index;
  module->classCount = class_count;
  // The width of a class bit set in words: a parent field of 12 bytes gives 3.
  // Bind_ClassDescendants skips this many words to get from the parent bits to the descendant
  // bits.
  module->classWords = int32_t(sizeof(Class::parent) / sizeof(uint32_t));
  module->methods = methods;
  module->methodCount = method_count;
  module->methodRecordSize = int32_t(sizeof(Method));
  module->properties = properties;
  module->propertyCount = property_count;
  module->propertyRecordSize = int32_t(sizeof(Prop));
}

// The host of the running script, or null.
const ScriptHost* ContextHost(ScriptContext* context) {
  // The way from a running script to its host leads over the page environment in the context.
  // Without a context or an environment the result is null, which ModuleAt accepts and passes on
  // as "no module".
  PageScriptEnv* env = context != nullptr ? Bind_EnvOf(context->environment) : nullptr;
  return env != nullptr ? env->host : nullptr;
}

// Checks a module number taken from an object's kind before it is used as an array index. Null
// comes back for a missing host, a number outside the list, an empty slot, or a module whose own
// index disagrees with its slot.
const BindingModule* ModuleAt(const ScriptHost* host, int32_t index) {
  if (host == nullptr || index < 0 || index >= host->bindings.count) return nullptr;
  const BindingModule* module = host->bindings.modules[index];
  return module != nullptr && module->index == index ? module : nullptr;
}

// Clears the whole result before filling the part methods and properties have in common. The
// caller then sets either the method and its native or the property and its handler, and the other
// pair stays null, with nothing left from an earlier lookup in the same variable.
void FillMember(const BindingModule* module, const NameTable* table, const NameRecord* record,
                BindingMember* out) {
  *out = BindingMember{};
  out->name = BlobText(table, record);
  out->length = record->length;
  out->module = module;
}

// Holds the upper limit of the class number, which Bind_TestClassBit does not know; that function
// in turn refuses negative ones. Without the comparison a class number that is too large would
// read behind the bit set.
bool ClassOf(const BindingModule* module, const uint32_t* bits, int32_t class_index) {
  return class_index < module->classCount && module->testClassBit(bits, class_index) != 0;
}

// The guard shared by the three modules.
int32_t CheckMethodCall(ScriptContext* context, JsObject self, const MethodRecord* record,
                        int32_t module_index) {
  // Runs before a native of the module. An answer of 1 lets the call go on; each answer of 0
  // follows a raised error or an aborted script, so the caller has nothing left to report.
  ScriptRuntime* runtime = context->runtime;
  // A script can store a method and call it on another object, so the object has to be checked on
  // each call. Liveness is tested before the kind is read. The kind's upper bits name the module:
  // 261 is module 1, class 5, and fails here for a method of module 2.
  if (!Bind_IsLiveHostObject(runtime, self) || (Bind_ObjectKind(runtime, self) >> 8) != module_index) {
    Js_ThrowError(context, JS_TYPE_ERROR);
    return 0;
  }
  // This applies to windows alone among the BOM objects. If the refresh fails the script is
  // aborted rather than given a TypeError, and the host hook below is not asked.
  if (module_index == BIND_MODULE_BOM && Bind_ObjectKind(runtime, self) == HOST_KIND_WINDOW &&
      !Bind_RefreshWindowGeneration(runtime, self)) {
    Js_AbortScript(context);
    return 0;
  }
  // The member is described for the host hook. When the module cannot be found the hook gets null;
  // when only the record is missing it gets an empty member, without a name or a method.
  const BindingModule* module = ModuleAt(ContextHost(context), module_index);
  BindingMember member = {};
  if (module != nullptr && record != nullptr) {
    FillMember(module, module->methods, &record->name, &member);
    member.method = record;
  }
  // The host has the last word on the call. It is asked after the checks above, so it sees an
  // object that is live and belongs to the right module.
  if (!Bind_CallHostHook(context, self, module != nullptr ? &member : nullptr, HOST_OP_CALL)) {
    Bind_RaiseInhibited(context);
    return 0;
  }
  return 1;
}

// "[object " + class name + "]", or a Location's URL.
int32_t ObjectText(ScriptContext* context, JsObject self, JsObject function,
                   JsValueStack* arguments) {
  // Answers 0 when a result was returned to the script, including undefined and an empty text, and
  // -3 when a string could not be made.
  ScriptRuntime* runtime = context->runtime;
  // The function object carries its method record as native data. A function without one counts as
  // taking no arguments.
  const auto* record = static_cast<const MethodRecord*>(Js_GetNativeData(runtime, function));
  const int32_t arity = record != nullptr ? int32_t(record->arity) : 0;
  // Too few arguments give undefined instead of an error. With an arity of 0 the test cannot
  // succeed, and a null argument list skips it.
  if (arguments != nullptr && arguments->count < arity) {
    Js_ReturnUndefined(context);
    return 0;
  }
  // The host object test comes first because the kind is meant for host objects. A Location gives
  // its URL so that a script can use it like a string; other objects go on to the bracketed form
  // below.
  if (Bind_IsHostObject(runtime, self) && Bind_ObjectKind(runtime, self) == HOST_KIND_LOCATION) {
    FrameRecord* frame = Bind_ObjectFrame(runtime, self);
    StrAtom url = frame != nullptr ? Frm_GetDocumentUrl(frame) : nullptr;
    // A Location whose frame is gone, or whose frame has no document URL yet, yields an empty
    // string and not an error. Only a failure to make that string counts as one.
    if (url == nullptr) return Js_ReturnNewString(context, "", 0) ? 0 : -3;
    // The fragment is kept with the document's load and not in the URL text, so the two have to be
    // joined here. No load or no fragment leaves the URL alone.
    const auto handle = reinterpret_cast<LoadHandle>(frame->document_load);
    StrBuf fragment = handle != nullptr ? handle->fragment : nullptr;
    const int32_t url_length = Str_AtomLength(url);
    const int32_t fragment_length = fragment != nullptr ? Str_BufLength(fragment) : 0;
    // Made without a source text, so the string has its full length but its contents are still to
    // be written. A URL of 20 characters and a fragment of 4 need 24; nothing is put between them.
    ScriptString text = Js_NewString(nullptr, url_length + fragment_length);
    if (text == nullptr) {
      Js_AbortScript(context);
      return -3;
    }
    std::memcpy(Js_StringText(text), Str_AtomText(url), size_t(url_length));
    // The length is 0 when there is no fragment, so this test also keeps the null buffer from
    // being read.
    if (fragment_length > 0)
      std::memcpy(Js_StringText(text) + url_length, *fragment, size_t(fragment_length));
    Js_ReturnString(context, text);
    return 0;
  }
  const char* name = Js_ClassName(runtime, self);
  const int32_t name_length = int32_t(std::strlen(name));
  constexpr char kHead[] = "[object ";
  // The size of the array counts the terminating zero, which must not get into the result: 9
  // bytes, 8 characters.
  constexpr int32_t kHeadLength = int32_t(sizeof kHead) - 1;
  // The extra character is the closing bracket. For a class named Window that is 8 + 6 + 1 = 15,
  // the length of "[object Window]". The two copies and the bracket fill the string exactly, and
  // no terminating zero is written.
  ScriptString text = Js_NewString(nullptr, kHeadLength + name_length + 1);
  if (text == nullptr) {
    Js_AbortScript(context);
    return -3;
  }
  char* out = Js_StringText(text);
  std::memcpy(out, kHead, kHeadLength);
  std::memcpy(out + kHeadLength, name, size_t(name_length));
  out[kHeadLength + name_length] = ']';
  Js_ReturnString(context, text);
  return 0;
}

}  // namespace

// ---- The modules ----

void Bind_InitBomModule(BindingModule* module) {
  // The record types, the tables, their counts and the guard all have to come from the same
  // module. The compiler cannot notice a table of another module here, since the name tables share
  // one type.
  InitModule<BomMethodRecord, BomPropRecord, BomClassRecord>(
      module, BIND_MODULE_BOM, &kBomClassTable, kBomClassCount, &kBomMethodTable,
      kBomMethodCount, kBomNatives.data(), &kBomPropTable, kBomPropCount, kBomHandlers.data(),
      Bind_CheckBomMethodCall);
}

// Sets up the module with the widest class sets; lookups need no special case for it because the
// record sizes and the words per set are stored in the module.
void Bind_InitDomModule(BindingModule* module) {
  InitModule<DomMethodRecord, DomPropRecord, DomClassRecord>(
      module, BIND_MODULE_DOM, &kDomClassTable, kDomClassCount, &kDomMethodTable,
      kDomMethodCount, kDomNatives.data(), &kDomPropTable, kDomPropCount, kDomHandlers.data(),
      Bind_CheckDomMethodCall);
}

// Both the style properties and the members of style sheets and media lists are in this module's
// one property table. The class bits keep them apart at lookup.
void Bind_InitCssModule(BindingModule* module) {
  InitModule<CssMethodRecord, CssPropRecord, CssClassRecord>(
      module, BIND_MODULE_CSS, &kCssClassTable, kCssClassCount, &kCssMethodTable,
      kCssMethodCount, kCssNatives.data(), &kCssPropTable, kCssPropCount, kCssHandlers.data(),
      Bind_CheckCssMethodCall);
}

const BindingList* Bind_BuiltinModules() {
  // Built on the first call and kept for the rest of the run. Engine instances attach the same
  // list, so nothing belonging to one instance may be stored in it. The list points to the modules
  // beside it in the same object, so the object must not be copied or moved.
  static const struct Builtins {
    BindingModule modules[BIND_MODULES];
    BindingList list;
    Builtins() : modules{}, list{} {
      Bind_InitBomModule(&modules[BIND_MODULE_BOM]);
      Bind_InitDomModule(&modules[BIND_MODULE_DOM]);
      Bind_InitCssModule(&modules[BIND_MODULE_CSS]);
      list.count = BIND_MODULES;
      // The list is in the order of the module constants, which is what lets the upper bits of a
      // kind serve directly as the index.
      for (int32_t i = 0; i < BIND_MODULES; ++i) list.modules[i] = &modules[i];
    }
  } builtins;
  return &builtins.list;
}

// Finds the method in the module as a whole and does not look at classes: a caller that has an
// object must still test the record's class bits, as Bind_FindMember does. When nothing is found
// the optional results are left as they were.
const MethodRecord* Bind_FindMethod(const BindingModule* module, const char* name,
                                    int32_t length_or_index, NativeFunction* native,
                                    BindingName* out_name) {
  const NameRecord* found = FindIn(module->methods, module->methodCount,
                                   module->methodRecordSize, name, length_or_index);
  if (found == nullptr) return nullptr;
  // The native is taken by the record's id, not by the position that was searched, so the function
  // table does not depend on how the name table is sorted.
  if (native != nullptr) *native = module->methodTable[found->id];
  FillName(module->methods, found, out_name);
  // Valid because the common heads begin with the name record, so the address of the name is the
  // address of the whole record.
  return reinterpret_cast<const MethodRecord*>(found);
}

// The counterpart of Bind_FindMethod for properties, with the same double use of the length and
// the same lack of a class test.
const PropertyRecord* Bind_FindProperty(const BindingModule* module, const char* name,
                                        int32_t length_or_index, PropertyHandler* handler,
                                        BindingName* out_name) {
  const NameRecord* found = FindIn(module->properties, module->propertyCount,
                                   module->propertyRecordSize, name, length_or_index);
  if (found == nullptr) return nullptr;
  if (handler != nullptr) *handler = module->propertyTable[found->id];
  FillName(module->properties, found, out_name);
  return reinterpret_cast<const PropertyRecord*>(found);
}

// Class 70 is bit 6 of word 2 (70 / 32 = 2, 70 % 32 = 6). The bit set's length is not known here,
// so the caller has to make sure that the index is below the module's class count; a negative
// index answers 0.
int Bind_TestClassBit(const uint32_t* bits, int32_t index) {
  return index >= 0 ? int((bits[index / 32] >> (index % 32)) & 1u) : 0;
}

// The guard's signature has no room for a module number, so each module has its own small function
// that adds it. The record arrives untyped and must be a MethodRecord or null.
int32_t Bind_CheckBomMethodCall(ScriptContext* context, JsObject self, JsObject,
                                JsValueStack*, void* record) {
  return CheckMethodCall(context, self, static_cast<const MethodRecord*>(record),
                         BIND_MODULE_BOM);
}

int32_t Bind_CheckDomMethodCall(ScriptContext* context, JsObject self, JsObject,
                                JsValueStack*, void* record) {
  return CheckMethodCall(context, self, static_cast<const MethodRecord*>(record),
                         BIND_MODULE_DOM);
}

int32_t Bind_CheckCssMethodCall(ScriptContext* context, JsObject self, JsObject,
                                JsValueStack*, void* record) {
  return CheckMethodCall(context, self, static_cast<const MethodRecord*>(record),
                         BIND_MODULE_CSS);
}

// The record must come from a generated table. The common head on its own has no class words, and
// reading them would go past its end. The result has as many words as the module's class sets.
const uint32_t* Bind_MethodClasses(const MethodRecord* record) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(record) +
                                           sizeof(MethodRecord));
}

// The same step for a property, over the larger or smaller head of its own type; using the method
// version on a property record would point to the wrong place.
const uint32_t* Bind_PropertyClasses(const PropertyRecord* record) {
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(record) +
                                           sizeof(PropertyRecord));
}

// The range check for class records is here, so that Bind_ClassDescendants and
// Bind_ModuleClassName have only to test for null.
const ClassRecord* Bind_ClassRecordAt(const BindingModule* module, int32_t class_index) {
  if (class_index < 0 || class_index >= module->classCount) return nullptr;
  return static_cast<const ClassRecord*>(
      RecordAt(module->classes, module->classRecordSize, class_index));
}

const uint32_t* Bind_ClassDescendants(const BindingModule* module, int32_t class_index) {
  const ClassRecord* record = Bind_ClassRecordAt(module, class_index);
  if (record == nullptr) return nullptr;
  // A class record is its head, then the parent words, then the descendant words. The cast gives
  // the start of the parent words, and adding the word count moves past them.
  return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(record) +
                                           sizeof(ClassRecord)) +
         module->classWords;
}

// The name belongs to the module's table and must not be freed. A class number outside the table
// gives null.
const char* Bind_ModuleClassName(const BindingModule* module, int32_t class_index) {
  const ClassRecord* record = Bind_ClassRecordAt(module, class_index);
  return record != nullptr ? BlobText(module->classes, &record->name) : nullptr;
}

// ---- Lookup by kind ----

const BindingModule* Bind_ModuleOfKind(const ScriptHost* host, int32_t kind) {
  // A kind is the module number shifted up by 8 bits plus the class number. Negative values mean
  // no kind and are refused before the shift.
  if (kind < 0) return nullptr;
  const BindingModule* module = ModuleAt(host, kind >> 8);
  // The class number is checked as well, so callers may use the low byte of the kind without a
  // further test. In a module of 73 classes a low byte of 72 is accepted and 73 is not.
  return module != nullptr && (kind & 255) < module->classCount ? module : nullptr;
}

// Null for a kind without a module or class, so a caller has to test the result before using it as
// text.
const char* Bind_KindClassName(const ScriptHost* host, int32_t kind) {
  const BindingModule* module = Bind_ModuleOfKind(host, kind);
  return module != nullptr ? Bind_ModuleClassName(module, kind & 255) : nullptr;
}

int Bind_KindIsA(const ScriptHost* host, int32_t kind, int32_t ancestor) {
  // Class numbers have a meaning only within their module, so kinds of different modules are not
  // related, even when their low bytes are equal.
  if ((kind >> 8) != (ancestor >> 8)) return 0;
  const BindingModule* module = Bind_ModuleOfKind(host, ancestor);
  // The lookup above checked the ancestor's class number only. This one becomes a bit index in the
  // line below and needs its own check.
  if (module == nullptr || (kind & 255) >= module->classCount) return 0;
  // One bit test replaces a walk up the parents: the ancestor's record already lists its direct
  // and indirect descendants. Whether a class counts as its own descendant depends on what the
  // table says.
  return module->testClassBit(Bind_ClassDescendants(module, ancestor & 255), kind & 255);
}

int Bind_FindMember(const ScriptHost* host, int32_t kind, const char* name, int32_t length,
                    BindingMember* out) {
  const BindingModule* module = Bind_ModuleOfKind(host, kind);
  // A null name has to stop here, because the module's find functions would take the length as a
  // table position and return an unrelated member.
  if (module == nullptr || name == nullptr) return BIND_MEMBER_NONE;
  const int32_t class_index = kind & 255;
  NativeFunction native = nullptr;
  const MethodRecord* method = module->findMethod(module, name, length, &native, nullptr);
  // A method with this name may exist for other classes only. The search then goes on to the
  // properties: the DOM module has an entry for clear in both tables, and an object whose class
  // lacks the method still gets the property. Where a class has both, the method wins.
  if (method != nullptr && ClassOf(module, Bind_MethodClasses(method), class_index)) {
    FillMember(module, module->methods, &method->name, out);
    out->method = method;
    out->native = native;
    return BIND_MEMBER_METHOD;
  }
  PropertyHandler handler = nullptr;
  const PropertyRecord* property =
      module->findProperty(module, name, length, &handler, nullptr);
  // The class test repeats for the property because the table is shared by the module's classes.
  // If it fails, the result is "none" and the caller's member is left unchanged.
  if (property != nullptr && ClassOf(module, Bind_PropertyClasses(property), class_index)) {
    FillMember(module, module->properties, &property->name, out);
    out->property = property;
    out->handler = handler;
    return BIND_MEMBER_PROPERTY;
  }
  return BIND_MEMBER_NONE;
}

int Bind_NextMember(const ScriptHost* host, int32_t kind, int32_t* index, BindingMember* out) {
  const BindingModule* module = Bind_ModuleOfKind(host, kind);
  if (module == nullptr) return BIND_MEMBER_NONE;
  const int32_t class_index = kind & 255;
  // The index is one running number over both tables, the properties first. With 10 properties and
  // 4 methods, 0 to 9 are properties, 10 to 13 methods, and 14 ends the walk. A caller starts at 0
  // and passes the same variable again until "none" comes back.
  while (*index >= 0 && *index < module->propertyCount + module->methodCount) {
    // Advanced before the member is examined, so that a member skipped for its class and one that
    // is returned both leave the index on the next. Otherwise the loop would stay on the first
    // skipped member.
    const int32_t at = (*index)++;
    if (at < module->propertyCount) {
      PropertyHandler handler = nullptr;
      const PropertyRecord* property = module->findProperty(module, nullptr, at, &handler, nullptr);
      // Members of other classes are passed over without returning, so one call may move the index
      // by many places.
      if (property == nullptr || !ClassOf(module, Bind_PropertyClasses(property), class_index))
        continue;
      FillMember(module, module->properties, &property->name, out);
      out->property = property;
      out->handler = handler;
      return BIND_MEMBER_PROPERTY;
    }
    NativeFunction native = nullptr;
    // The running number is turned back into a position in the method table: with 10 properties,
    // 12 is method 2. The null name selects the lookup by position.
    const MethodRecord* method =
        module->findMethod(module, nullptr, at - module->propertyCount, &native, nullptr);
    if (method == nullptr || !ClassOf(module, Bind_MethodClasses(method), class_index)) continue;
    FillMember(module, module->methods, &method->name, out);
    out->method = method;
    out->native = native;
    return BIND_MEMBER_METHOD;
  }
  // The index now stands at the end, so a further call with it gives "none" again.
  return BIND_MEMBER_NONE;
}

// ---- Generic members ----

int32_t Bind_ObjectToString(ScriptContext* context, JsObject self, JsObject function,
                            JsValueStack* arguments) {
  // Serves the BOM and CSS modules. The text depends on the object and not on the module, so one
  // function is enough for both.
  return ObjectText(context, self, function, arguments);
}

// The value of an object is the same text as its toString, which makes a Location compare or join
// with strings as its URL.
int32_t Bind_ObjectValueOf(ScriptContext* context, JsObject self, JsObject function,
                           JsValueStack* arguments) {
  return ObjectText(context, self, function, arguments);
}

// Event types have a name table of their own outside the three modules, so no host or kind is
// needed. The result points into that table, or is null for an unknown name, a null name or a
// negative length.
const NameRecord* Bind_FindEventType(const char* name, int32_t length) {
  if (name == nullptr || length < 0) return nullptr;
  return static_cast<const NameRecord*>(Str_FindName(kEventTypeNameTable, name, length));
}
