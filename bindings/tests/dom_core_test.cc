// The DOM core members as page scripts use them on pages the program has
// loaded from a loopback server: the tree links (the form's end marker never
// shows), tree changes and their refusals, attributes, clones, and character
// data counted in characters of UTF-8 and Shift_JIS pages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bindings/tests/page_script_fixture.h"
#include "html/frame_documents.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"

namespace {

using scriptpage::Case;
using scriptpage::CasesScript;
using scriptpage::ElementsOfTag;
using scriptpage::g_records;

// Element i (from 0) of tag n, by the document's own collection.
const char kPrelude[] =
    "var D=document; function tag(n,i){return D.getElementsByTagName(n).item(i||0)}";

// Scripts and tests pick elements here by position, so adding or moving one shifts them:
// tag('p',2) is "after", tag('div',1) is "orig", tag('div',2) is "copy" and tag('input',2) is the
// checkbox. No whitespace stands between the elements, so no text nodes come between them, and
// tag('p').previousSibling can be expected to be null.
const char kTreePage[] =
    "<html><head><title>Tree</title></head><body>"
    "<div id=tree><p id=p1>one</p><p id=p2>two</p></div>"
    "<form id=f><input name=a><input name=b></form><p id=after>after</p>"
    "<input type=checkbox checked name=c><a href=x.html name=ln>link</a>"
    "<ul id=list></ul>"
    "<div id=orig class=box title=t1><b>bold</b> tail</div><div id=copy></div>"
    "</body></html>";

// The second page of a frameset: its first paragraph is handed to the
// first page's scripts.
const char kFrameset[] =
    "<html><frameset cols='50%,50%'><frame src=tree.html><frame src=other.html></frameset></html>";
// The script comes after the paragraph because it runs while the page is being parsed, when
// item(0) must already exist.
const char kOtherPage[] =
    "<html><body><p>other</p><script>stash(document.getElementsByTagName('p').item(0))</script>"
    "</body></html>";

// Asks the tree directly and not a script object, so it tells whether a script's change got as far
// as the document. Only the return value counts; the offset and length are outputs the call needs
// and are dropped here.
bool HasDocumentAttribute(DomTree* tree, CellRef node, const char* name) {
  int32_t offset = 0, length = 0;
  return Doc_GetAttribute(tree, node, name, int32_t(std::strlen(name)), -1, &offset, &length) != 0;
}

// Runs tables of script cases in a loaded page and compares their text results. A case is the body
// of a function, and its expected string is the returned value as text, or "threw" and the name of
// the exception. Tests that also care about the document itself look at its tree after the cases
// have run.
class DomCore : public scriptpage::PageScriptTest {
 protected:
  // Loads the tree page and runs the cases in it.
  void RunCases(const std::vector<Case>& cases) {
    // A failed ASSERT leaves only this helper, not the test that called it. Tests that go on to
    // read the tree therefore check their own pointers and counts before using them.
    ASSERT_TRUE(StartSite({{"tree.html", kTreePage}})) << "python3 http.server did not start";
    ASSERT_TRUE(Load("tree.html"));
    CheckCases(Top(), cases);
  }
  // The cases run in order as one script and share the window's globals: a name assigned without
  // var, such as L or a, is read by later cases. Reordering or dropping a case can thus break the
  // ones after it.
  void CheckCases(FrameRecord* frame, const std::vector<Case>& cases) {
    // A test may call this more than once, and the results are matched by index, so records of an
    // earlier run must not stay in front.
    g_records.clear();
    // The number of cases goes in as the number of records to expect. A false result ends the
    // helper here, before the loop indexes g_records by case.
    ASSERT_TRUE(RunScript(frame, CasesScript(kPrelude, cases), cases.size()))
        << g_records.size() << " of " << cases.size() << " cases ran";
    // EXPECT and not ASSERT, so one wrong case does not hide the results of those after it.
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(g_records[i], cases[i].expected) << cases[i].body;
  }
};

// These cases pin the object model's own answers, which differ from the later standard DOM in
// places. A tag name the page does not know gives undefined, not an empty collection; item() out
// of range gives null, while namedItem() on a miss gives undefined. The same lookup returns an
// HTMLCollection when called on document but a NodeList when called on a node's ownerDocument. Tag
// names match in either case: 'P' finds the three paragraphs.
const std::vector<Case> kNavigation = {
    {"return D.documentElement.parentNode", "[object HTMLDocument]"},
    {"return D.documentElement.parentNode===D", "true"},
    {"return D.parentNode", "null"},
    {"return D.nodeName+' '+D.nodeType", "#document 9"},
    {"return D.documentElement.nodeName", "HTML"},
    {"return tag('p').ownerDocument", "[object Document]"},
    {"return D.ownerDocument", "null"},
    {"return tag('p').firstChild.nodeName+' '+tag('p').firstChild.nodeType", "#text 3"},
    {"return tag('p').firstChild.nodeValue", "one"},
    {"return tag('p').nextSibling.firstChild.data", "two"},
    {"return tag('p',1).previousSibling.firstChild.data", "one"},
    {"return tag('p').parentNode.tagName", "DIV"},
    {"return tag('div').parentNode.nodeName", "BODY"},
    {"return tag('p').previousSibling", "null"},
    {"return tag('p',1).nextSibling", "null"},
    {"return tag('p').firstChild.firstChild", "null"},
    {"return tag('p').hasChildNodes()+' '+tag('p').firstChild.hasChildNodes()", "true false"},
    // The form's content ends before its end marker, which no link shows.
    {"return tag('form').lastChild.getAttribute('name')", "b"},
    {"return tag('form').nextSibling===null || tag('form').nextSibling.nodeName!='_END-FORM'",
     "true"},
    {"return tag('p',2).previousSibling.nodeName", "FORM"},
    {"return D.getElementsByTagName('_end-form')", "undefined"},
    {"return D.getElementsByTagName('blinky')", "undefined"},
    {"return D.getElementsByTagName('P').length", "3"},
    {"return D.getElementsByTagName('p')", "[object HTMLCollection]"},
    {"return tag('p').ownerDocument.getElementsByTagName('p')", "[object NodeList]"},
    {"return tag('div').getElementsByTagName('p').length", "2"},
    {"return tag('div').childNodes.length+' '+tag('div').childNodes.item(1).firstChild.data",
     "2 two"},
    {"return tag('div').childNodes.item(5)", "null"},
    {"return tag('p').attributes.getNamedItem('id').value", "p1"},
    {"return tag('p').firstChild.attributes", "null"},
    {"return tag('p').attributes.length+' '+tag('p').attributes.item(0).name+' '+"
     "tag('p').attributes.item(1)",
     "1 id null"},
    {"return D.getElementsByTagName('p').namedItem('p2').firstChild.data+' '+"
     "D.getElementsByTagName('a').namedItem('ln').firstChild.data+' '+"
     "D.getElementsByTagName('p').namedItem('zz')",
     "two link undefined"},
    {"return D.getElementsByTagName('p').item(-1)+' '+D.getElementsByTagName('p').item(3)",
     "null null"},
    // A link's text is its absolute address.
    {"h=String(tag('a')); return h.substring(0,7)+' '+h.substring(h.length-7)+' '+"
     "(tag('a').valueOf()===h)",
     "http:// /x.html true"},
    {"return D.implementation===D.implementation", "true"},
    {"return D.implementation.hasFeature('html','1.0')+' '+"
     "D.implementation.hasFeature('HTML','')+' '+D.implementation.hasFeature('HTML','2.0')+' '+"
     "D.implementation.hasFeature('XML','1.0')",
     "true true false false"},
    {"return tag('p').localName+' '+D.doctype+' '+tag('p').normalize()",
     "undefined undefined undefined"},
    {"return D.createAttribute('x')", "undefined"},
    {"return window.document===D", "true"},
};

// The two halves need each other. The cases alone would also pass if the parser had made no end
// marker, and the tree check alone would not show that scripts are kept from seeing it.
TEST_F(DomCore, NavigationFollowsTheTreeAndHidesTheFormsEndMarker) {
  RunCases(kNavigation);
  // The marker the cases never saw is there: the form's last child.
  DomTree* tree = Html_FrameDocumentTree(Top());
  ASSERT_NE(tree, nullptr);
  const std::vector<CellRef> forms = ElementsOfTag(tree, HTML_TAG_FORM);
  // Guards forms[0] below, and confirms that the page's single form is the one examined.
  ASSERT_EQ(forms.size(), 1u);
  // This reads the stored link itself. For the same form, the script's lastChild answered with
  // input b.
  const CellRef last = Coll_TreeLastChild(&tree->store, forms[0]);
  EXPECT_EQ(Doc_HtmlTagOf(tree, last), HTML_TAG_END_FORM);
}

// The list L changes from case to case: a; then b,a after insertBefore; c,a after replaceChild;
// c,a,b after insertBefore with null, which appends; and a,b after removeChild. An argument that
// is no node (null, {} or none) gives undefined and leaves the length at 1, without raising.
// Putting a node inside itself or its own descendant raises, and so does removing a node that is
// not a child, with the same HIERARCHY_REQUEST_ERR.
const std::vector<Case> kTreeChanges = {
    {"L=tag('ul'); a=D.createElement('li'); a.appendChild(D.createTextNode('a'));"
     " return L.appendChild(a)===a",
     "true"},
    {"return L.lastChild===a && a.parentNode===L", "true"},
    {"return L.appendChild(null)", "undefined"},
    {"return L.appendChild({})", "undefined"},
    {"return L.appendChild()", "undefined"},
    {"return L.childNodes.length", "1"},
    {"return L.appendChild(L)", "threw HIERARCHY_REQUEST_ERR"},
    {"return a.appendChild(L)", "threw HIERARCHY_REQUEST_ERR"},
    {"return L.removeChild(tag('p'))", "threw HIERARCHY_REQUEST_ERR"},
    {"b=D.createElement('li'); b.appendChild(D.createTextNode('b'));"
     " return L.insertBefore(b,a)===b",
     "true"},
    {"return L.firstChild===b && b.nextSibling===a", "true"},
    {"c=D.createElement('li'); return L.replaceChild(c,b)===b", "true"},
    {"return L.firstChild===c && b.parentNode===null", "true"},
    {"return L.insertBefore(b,null)===b && L.lastChild===b", "true"},
    {"return L.removeChild(c)===c && c.parentNode===null && L.firstChild===a", "true"},
    {"return L.childNodes.length+' '+L.getElementsByTagName('li').length", "2 2"},
    {"n=D.getElementsByTagName('*').length; L.appendChild(D.createElement('li'));"
     " return L.lastChild.nodeName+' '+(D.getElementsByTagName('*').length-n)",
     "LI 1"},
    {"return D.createTextNode('x').parentNode", "null"},
};

// The results are read back through the script's own links and collections. The '*' count is taken
// before and after the last append, so the case does not depend on how many elements the page has.
TEST_F(DomCore, TreeChangesGoToTheDocumentAndItsRefusalsRaise) {
  RunCases(kTreeChanges);
}

// Two frames give two documents with live scripts. A paragraph stashed by one page is offered to
// each of the four tree-changing calls of the other.
TEST_F(DomCore, ANodeOfAnotherDocumentIsRefused) {
  ASSERT_TRUE(
      StartSite({{"frames.html", kFrameset}, {"tree.html", kTreePage}, {"other.html", kOtherPage}}))
      << "python3 http.server did not start";
  ASSERT_TRUE(Load("frames.html"));
  // The frames load on their own, so the test waits for both sides: the stash filled by the second
  // page, and the first frame's document built. The null test on first_child must come before the
  // call that takes it, since the child frames appear only once the frameset has been parsed.
  ASSERT_TRUE(RunUntil([&] {
    return scriptpage::g_stashed.tag == JS_TAG_OBJECT && Top()->first_child != nullptr &&
           Html_FrameDocumentBuilt(Top()->first_child) && Idle();
  }));
  // The first case proves that the stashed node can be used from this frame, so the refusals are
  // not due to a dead object. The last shows that the refused calls left it in its own page. Here
  // removeChild raises WRONG_DOCUMENT_ERR, where a non-child of the same document raises
  // HIERARCHY_REQUEST_ERR.
  CheckCases(Top()->first_child,
             {
                 {"return unstash().firstChild.data", "other"},
                 {"return tag('ul').appendChild(unstash())", "threw WRONG_DOCUMENT_ERR"},
                 {"return tag('div').insertBefore(unstash(),tag('p'))", "threw WRONG_DOCUMENT_ERR"},
                 {"return tag('div').replaceChild(unstash(),tag('p'))", "threw WRONG_DOCUMENT_ERR"},
                 {"return tag('div').removeChild(unstash())", "threw WRONG_DOCUMENT_ERR"},
                 {"return unstash().parentNode.nodeName", "BODY"},
             });
}

// A missing attribute reads as '' and not null, so hasAttribute is what tells a missing one from
// an empty one. For title, which the document keeps, removeAttribute returns undefined and changes
// nothing, while removeAttributeNode raises. An Attr belongs to one element: removing p's id from
// d raises NOT_FOUND_ERR, and setting it on d raises INUSE_ATTRIBUTE_ERR.
const std::vector<Case> kAttributes = {
    {"d=tag('div',1); return d.getAttribute('title')", "t1"},
    {"return d.getAttribute('nope')===''", "true"},
    {"return d.hasAttribute('title')+' '+d.hasAttribute('nope')", "true false"},
    {"d.setAttribute('lang','en'); return d.getAttribute('lang')+' '+d.hasAttribute('lang')",
     "en true"},
    {"d.setAttribute('data-x','1'); return d.getAttribute('data-x')+' '+d.hasAttribute('data-x')",
     "1 true"},
    // An attribute the page was parsed with stays when the document keeps it.
    {"return d.removeAttribute('title')", "undefined"},
    {"return d.hasAttribute('title')+' '+d.getAttribute('title')", "true t1"},
    {"return d.removeAttributeNode(d.getAttributeNode('title'))",
     "threw NO_MODIFICATION_ALLOWED_ERR"},
    {"d.removeAttribute('lang'); return d.hasAttribute('lang')+' ['+d.getAttribute('lang')+']'",
     "false []"},
    {"return d.removeAttribute('nope')", "undefined"},
    // One the document lets go leaves it and the element's Attrs.
    {"i=tag('input',2); return i.hasAttribute('checked')", "true"},
    {"i.removeAttribute('checked'); return i.hasAttribute('checked')+' '+"
     "i.attributes.getNamedItem('checked')",
     "false null"},
    {"return d.getAttributeNode('class').value+' '+d.getAttributeNode('class').name", "box class"},
    {"k=d.getAttributeNode('class'); return k.nodeName+' '+k.nodeType+' '+k.specified+' '+"
     "k.parentNode",
     "class 2 true null"},
    {"return d.getAttributeNode('nope')", "null"},
    {"return d.attributes.getNamedItem('class').nodeValue", "box"},
    {"return d.attributes.getNamedItem('nope')", "null"},
    {"x=d.getAttributeNode('data-x'); return d.removeAttributeNode(x)===x", "true"},
    {"return d.hasAttribute('data-x')", "false"},
    {"return d.removeAttributeNode(tag('p').getAttributeNode('id'))", "threw NOT_FOUND_ERR"},
    {"return d.setAttributeNode(tag('p').getAttributeNode('id'))", "threw INUSE_ATTRIBUTE_ERR"},
    {"return tag('p').getAttribute('id')+' '+tag('p').hasAttribute('id')", "p1 true"},
    {"return d.hasAttributes()", "true"},
};

TEST_F(DomCore, AttributesAreThereUntilRemoved) {
  RunCases(kAttributes);
  // The removals the document allowed reached it; the ones it refused not.
  DomTree* tree = Html_FrameDocumentTree(Top());
  ASSERT_NE(tree, nullptr);
  const std::vector<CellRef> inputs = ElementsOfTag(tree, HTML_TAG_INPUT);
  const std::vector<CellRef> divs = ElementsOfTag(tree, HTML_TAG_DIV);
  // The page has three inputs, so inputs[2] is the checkbox that the cases reached as
  // tag('input',2).
  ASSERT_EQ(inputs.size(), 3u);
  ASSERT_GE(divs.size(), 2u);
  EXPECT_FALSE(HasDocumentAttribute(tree, inputs[2], "checked"));
  // Both attempts to remove title were refused, so it must still be in the tree. No case tried to
  // remove class, which serves as the control.
  EXPECT_TRUE(HasDocumentAttribute(tree, divs[1], "title"));
  EXPECT_TRUE(HasDocumentAttribute(tree, divs[1], "class"));
}

// A clone starts detached: its parentNode is null, and the document still counts three divs.
// Changes then stay on one side: k's class becomes "other" and its text "bold!", while d keeps
// "box" and "bold". cloneNode without an argument, or on the document, returns undefined. The last
// case adds a fourth div, on which the tree check after the cases depends.
const std::vector<Case> kClones = {
    {"d=tag('div',1); k=d.cloneNode(true); return k.parentNode", "null"},
    {"return k.nodeName+' '+k.getAttribute('class')+' '+k.getAttribute('id')", "DIV box orig"},
    {"return k.firstChild.firstChild.data+'|'+k.lastChild.data", "bold| tail"},
    {"return k.ownerDocument.getElementsByTagName('div').length", "3"},
    {"k.setAttribute('class','other'); k.firstChild.firstChild.appendData('!');"
     " return d.getAttribute('class')+' '+d.firstChild.firstChild.data",
     "box bold"},
    {"return k.getAttribute('class')+' '+k.firstChild.firstChild.data", "other bold!"},
    {"return d.cloneNode(false).hasChildNodes()+' '+d.cloneNode(false).getAttribute('title')",
     "false t1"},
    {"return d.lastChild.cloneNode(false).data", " tail"},
    // Values scripts gave the Attrs are copied too.
    {"d.setAttribute('data-y','7'); d.firstChild.setAttribute('data-z','9');"
     " return d.cloneNode(false).getAttribute('data-y')+' '+"
     "d.cloneNode(true).firstChild.getAttribute('data-z')",
     "7 9"},
    {"return d.cloneNode()", "undefined"},
    {"return D.cloneNode(true)", "undefined"},
    // A fresh copy, placed in the page for the markup comparison below.
    {"return tag('div',2).appendChild(d.cloneNode(true))===tag('div',2).firstChild", "true"},
};

TEST_F(DomCore, AClonesIsADetachedCopyInTheSameDocument) {
  RunCases(kClones);
  // The copy writes the same markup as its original.
  DomTree* tree = Html_FrameDocumentTree(Top());
  ASSERT_NE(tree, nullptr);
  const std::vector<CellRef> divs = ElementsOfTag(tree, HTML_TAG_DIV);
  // Document order fixes the indexes used below: divs[1] is the original and divs[3] its copy,
  // inside divs[2].
  ASSERT_EQ(divs.size(), 4u);  // tree, orig, copy and the copy's child
  // The text is copied out by its stored length before the buffer is freed. A null buffer gives an
  // empty string. The check inside is an EXPECT because a fatal ASSERT cannot be used in a
  // function that returns a value.
  auto markup = [&](CellRef node) {
    StrBuf out = nullptr;
    EXPECT_EQ(Doc_SerializeRange(tree, node, 0, DOC_SERIALIZE_OUTER, &out), 0);
    std::string text = out != nullptr
                           ? std::string(static_cast<const char*>(*out), size_t(Str_BufLength(out)))
                           : "";
    if (out != nullptr) Mem_FreeBuffer(out);
    return text;
  };
  EXPECT_EQ(markup(divs[3]), markup(divs[1]));
  // Two empty strings would also compare equal, so this makes sure that real content was compared.
  EXPECT_NE(markup(divs[1]).find("<b>bold</b> tail"), std::string::npos) << markup(divs[1]);
}

// A subtree nested 10,000 deep (as deep as the engine's heap lets a script
// build it and its copy) is copied whole, without a machine stack per
// level: the copy has every level, the text at the bottom, and leaves the
// original as it was.
const std::vector<Case> kDeepClones = {
    {"e=D.createElement('b'); e.appendChild(D.createTextNode('bottom'));"
     " for (var i=0; i<10000; i++) { var p=D.createElement('i'); p.appendChild(e); e=p }"
     " k=e.cloneNode(true); return k.parentNode+' '+(k!==e)",
     "null true"},
    {"var n=0; var c=k; while (c.firstChild.nodeType==1) { c=c.firstChild; n++ }"
     " return n+' '+c.nodeName+' '+c.firstChild.data",
     "10000 B bottom"},
    {"var n=0; var c=e; while (c.firstChild.nodeType==1) { c=c.firstChild; n++ } return n", "10000"},
};

// The count follows from the walk: the outermost of 10,000 i elements is the start, 9,999 steps
// reach the innermost and one more reaches b, whose first child is text and ends the loop at n =
// 10000. The walk is a loop too, so the check itself does not recurse. The last case repeats it on
// the original.
TEST_F(DomCore, ADeepSubtreeIsCopiedWhole) {
  RunCases(kDeepClones);
}

// Character data in characters: edits on a UTF-8 page and on a Shift_JIS
// page, whose multi-byte characters are never split.
struct CharsetPage {
  // Both the name the page is served under and the label in failure messages.
  const char* name;
  // Goes into the page's meta tag, so it must name the encoding that the bytes of text are in.
  const char* charset;
  const char* text;  // the paragraph's text in the page's charset
  std::vector<Case> cases;
};

// Offsets and counts are in characters, though the stored text takes several bytes for some of
// them. An offset equal to the length is valid and gives an empty string; one past it, or a
// negative offset or count, raises INDEX_SIZE_ERR. A count that runs past the end is cut short.
TEST_F(DomCore, CharacterDataCountsCharactersInThePagesEncoding) {
  // In the first page the 13 bytes are 11 characters, so substringData(7,100) starts at the second
  // accented letter and returns 4 characters. Each case edits the text the earlier ones left:
  // deleteData(9,100) on 11 characters removes the last two. Some literals are split before an 'a'
  // because a C++ hex escape takes in every hex digit that follows it.
  const CharsetPage pages[] = {
      {"utf8.html",
       "utf-8",
       "h\xC3\xA9llo w\xC3\xB6rld",
       {
           {"t=tag('p').firstChild; return t.length+' '+t.data.length", "11 11"},
           {"return t.substringData(1,4)", "\xC3\xA9llo"},
           {"return t.substringData(7,100)", "\xC3\xB6rld"},
           {"return '['+t.substringData(11,3)+']'", "[]"},
           {"return t.substringData(12,1)", "threw INDEX_SIZE_ERR"},
           {"return t.substringData(-1,1)", "threw INDEX_SIZE_ERR"},
           {"return t.substringData(0,-1)", "threw INDEX_SIZE_ERR"},
           {"t.insertData(1,'\xC3\xBC'); return t.data+' '+t.length",
            "h\xC3\xBC\xC3\xA9llo w\xC3\xB6rld 12"},
           {"t.deleteData(0,2); return t.data", "\xC3\xA9llo w\xC3\xB6rld"},
           {"t.replaceData(0,1,'E'); return t.data", "Ello w\xC3\xB6rld"},
           {"t.appendData('\xC3\x9F'); return t.data+' '+t.length", "Ello w\xC3\xB6rld\xC3\x9F 11"},
           {"t.deleteData(9,100); return t.data", "Ello w\xC3\xB6rl"},
           {"return t.deleteData(20,1)", "threw INDEX_SIZE_ERR"},
           {"return t.insertData(-1,'x')", "threw INDEX_SIZE_ERR"},
           {"t.nodeValue='new'; return t.data+' '+t.length", "new 3"},
       }},
      // The page's Shift_JIS text is kept as UTF-8, which its scripts see.
      {"sjis.html",
       "Shift_JIS",
       // "nihongo tekisuto": seven two-byte characters.
       "\x93\xFA\x96\x7B\x8C\xEA\x83\x65\x83\x4C\x83\x58\x83\x67",
       {
           {"t=tag('p').firstChild; return t.length", "7"},
           {"return t.substringData(1,2)", "\xE6\x9C\xAC\xE8\xAA\x9E"},
           {"return t.substringData(6,5)", "\xE3\x83\x88"},
           {"return t.substringData(8,1)", "threw INDEX_SIZE_ERR"},
           {"t.deleteData(3,4); return t.data+' '+t.length",
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E 3"},
           {"t.insertData(1,'a'); return t.data+' '+t.length",
            "\xE6\x97\xA5"
            "a\xE6\x9C\xAC\xE8\xAA\x9E 4"},
           {"t.replaceData(2,1,'\xE3\x83\x86'); return t.data",
            "\xE6\x97\xA5"
            "a\xE3\x83\x86\xE8\xAA\x9E"},
           {"t.appendData('z'); return t.length+' '+t.substringData(3,2)", "5 \xE8\xAA\x9Ez"},
       }},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const CharsetPage& page : pages) {
    // The text goes in as raw bytes, with no conversion, so the page's own charset declaration
    // decides how they are read.
    files.emplace_back(page.name,
                       std::string("<html><head><meta http-equiv=Content-Type content='text/html; "
                                   "charset=") +
                           page.charset + "'></head><body><p>" + page.text + "</p></body></html>");
  }
  ASSERT_TRUE(StartSite(files)) << "python3 http.server did not start";
  for (const CharsetPage& page : pages) {
    // The two tables have cases with the same kind of body, so a failure needs the page's name to
    // be told apart.
    SCOPED_TRACE(page.name);
    ASSERT_TRUE(Load(page.name));
    CheckCases(Top(), page.cases);
  }
  // A tree whose text charset is not marked settled yet counts the same
  // characters for edits as for `length` and `substringData`.
  ASSERT_TRUE(Load(pages[0].name));
  DocumentRecord* document = Html_FrameDocumentRecord(Top());
  ASSERT_NE(document, nullptr);
  // Clears this one bit and leaves the tree's other flags alone. It has to follow the load, which
  // makes the document it acts on.
  document->tree.flags &= ~uint32_t{DOM_TREE_TEXT_CHARSET};
  // Appending '!' to 11 characters gives 12. Inserting at character 8 lands between the second
  // accented letter and 'r'; counted in bytes, 8 would fall before that letter. Deleting one
  // character at 1 removes both bytes of the first accented letter, where a byte count would leave
  // half of it behind.
  CheckCases(Top(), {{"t=tag('p').firstChild; t.appendData('!'); return t.length", "12"},
                     {"t.insertData(8,'_'); return t.substringData(7,3)", "\xC3\xB6_r"},
                     {"t.deleteData(1,1); return t.data", "hllo w\xC3\xB6_rld!"}});
}

}  // namespace
