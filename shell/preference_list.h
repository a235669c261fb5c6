// The "BrowserPref" values, one line each, in the order the store reads
// them. A line is
//   PREF_INT(name, default, load rule, saved)   a 32-bit registry number
//   PREF_TEXT(name, default, saved)             a registry string
// The name is both the store's field and the registry value. The load rule
// PREF_FLAG loads any nonzero number as 1; PREF_PLAIN loads it as stored.
// Saved 1: the store writes the value back. Defaults may use `d`, the
// computed defaults (PreferenceDefaults in shell/preferences.h). What is
// replaced after loading, and the fields with no registry value, are in
// CPreferencesStore::Load.
//
// No include guard: the includer defines the two macros.

PREF_TEXT(StartPageURL, d.start_page, 1)           // home page address
PREF_INT(HistoryEntries, 30, PREF_PLAIN, 0)        // back-and-forward history length
PREF_INT(VisitEntries, 100, PREF_PLAIN, 1)         // history items kept, at most 999
PREF_INT(CSSInhibitDefault, 0, PREF_PLAIN, 1)      // replaced after loading
PREF_INT(CSSInhibitImport, 0, PREF_PLAIN, 1)       // replaced after loading, from UseCSS
PREF_INT(CSSInhibitLink, 0, PREF_PLAIN, 1)         // the same
PREF_INT(CSSInhibitStyleAttr, 0, PREF_PLAIN, 1)    // the same
PREF_INT(CSSInhibitStyleTag, 0, PREF_PLAIN, 1)     // the same
PREF_TEXT(CSSDefaultPath, u"", 1)                  // file of the default style sheet
PREF_INT(RememberFormValue, 1, PREF_PLAIN, 0)      // keep form values
PREF_INT(DOMDocumentAll, 1, PREF_PLAIN, 1)         // scripts may use document.all
PREF_INT(UseProxy, 0, PREF_FLAG, 1)                // requests go through the proxy
PREF_TEXT(ProxyHost, u"", 1)                       // proxy host name
PREF_INT(ProxyPort, 8080, PREF_PLAIN, 1)           // proxy port, HTTP and HTTPS
PREF_INT(UseHTTP11, 1, PREF_FLAG, 1)               // HTTP/1.1 (0: HTTP/1.0)
PREF_INT(UseHTTP11OverProxy, 1, PREF_PLAIN, 1)     // HTTP/1.1 through the proxy
PREF_TEXT(NoProxyHosts, u"", 1)                    // hosts without the proxy, comma-separated
PREF_INT(UseNoProxyHosts, 0, PREF_FLAG, 1)         // NoProxyHosts is in force
PREF_TEXT(DNSPrimary, u"127.0.0.1", 1)             // first name server
PREF_TEXT(DNSSecondary, u"", 1)                    // second name server
PREF_TEXT(SourceViewerCmdLine, u"", 0)             // no reader
PREF_INT(ScriptInhibitExecute, 0, PREF_PLAIN, 1)   // scripts off
PREF_INT(HTTPPipeline, 0, PREF_FLAG, 0)            // HTTP pipelining
PREF_INT(HTTPTimeOut, 120000, PREF_PLAIN, 0)       // milliseconds
PREF_INT(SSLVersion, 6, PREF_PLAIN, 1)             // bits: 1 SSL 2.0, 2 SSL 3.0, 4 TLS 1.0
PREF_INT(CookieMode, 1, PREF_PLAIN, 1)             // 0 prompt, 1 accept, 2 never
PREF_INT(WordWrap, 1, PREF_FLAG, 1)                // wrap text to the window
PREF_INT(Kinsoku, 0, PREF_FLAG, 1)                 // Japanese line-breaking rules
PREF_INT(SetFocus, 0, PREF_PLAIN, 0)               // replaced after loading, from fKeyMode
PREF_INT(DisplayTable, 1, PREF_FLAG, 1)            // lay tables out as tables
PREF_INT(DisplayImage, 1, PREF_FLAG, 1)            // show images
PREF_INT(AnimateImage, 1, PREF_FLAG, 1)            // animate images
PREF_INT(IncrementalReflow, 0, PREF_FLAG, 0)       // incremental relayout
PREF_INT(WindowInherit, 0, PREF_PLAIN, 0)          // set to 0 after loading
PREF_INT(EnableTabIndex, 0, PREF_PLAIN, 0)         // set to 0 after loading
PREF_INT(TabOrder, 1, PREF_PLAIN, 0)               // replaced after loading, from fKeyMode
PREF_INT(EditorMaxStayFG, 1000, PREF_PLAIN, 0)     // milliseconds
PREF_INT(EditorMaxStayBG, 1000, PREF_PLAIN, 0)     // milliseconds
PREF_INT(ParserMaxStay, -1, PREF_PLAIN, 0)         // -1: the engine's own
PREF_INT(PageMakerMaxStay, -1, PREF_PLAIN, 0)      // -1: the engine's own
PREF_INT(CacheMode, 1024, PREF_PLAIN, 1)           // 512 no cache, 1024, 1280 cache first
PREF_INT(L1CacheTotalSize, 512, PREF_PLAIN, 0)     // kilobytes
PREF_INT(L1CacheContentSize, 512, PREF_PLAIN, 0)   // kilobytes
PREF_INT(L2CacheTotalSize, 1024, PREF_PLAIN, 1)    // kilobytes
PREF_INT(L2CacheContentSize, 1024, PREF_PLAIN, 1)  // kilobytes
PREF_TEXT(L2CacheDir, d.cache_dir, 1)              // cache folder; empty loads as the default
PREF_INT(RandomAllocFailure, 0, PREF_PLAIN, 0)     // no reader
PREF_INT(ExactMemStat, 0, PREF_FLAG, 0)            // no reader
PREF_INT(Fileout, 0, PREF_FLAG, 0)                 // no reader
PREF_INT(MsgboxNum, 100, PREF_PLAIN, 0)            // no reader
PREF_INT(HeapSizeKB, 8192, PREF_PLAIN, 0)          // no reader
PREF_INT(Profile, 0, PREF_PLAIN, 0)                // no reader
PREF_INT(AutoCrawlSaveFlag, 3, PREF_PLAIN, 0)      // no reader
PREF_INT(SendReferer, 1, PREF_FLAG, 1)             // send the Referer header
PREF_INT(LocationBar, 1, PREF_PLAIN, 1)    // bars: 1 location, 2 page search, 4 cruise, 8 search
PREF_INT(DialogOnDial, 0, PREF_PLAIN, 1)   // ask before connecting
PREF_INT(DoAutoDialup, 1, PREF_PLAIN, 1)   // connect automatically
PREF_INT(fDisconnect, 1, PREF_PLAIN, 1)    // disconnect when the window closes
PREF_INT(fSoftkey, 0, PREF_PLAIN, 1)       // the input panel pops up by itself
PREF_INT(fWindowResize, 1, PREF_PLAIN, 1)  // the window follows the input panel
PREF_INT(fKeyMode, 0, PREF_PLAIN, 1)       // cursor keys: 0 scroll, 1 jump, 2 scroll to links
PREF_INT(fFwdBackByRightLeft, 0, PREF_FLAG, 1)  // left and right go back and forward
PREF_INT(fCaseSensitive, 0, PREF_PLAIN, 1)      // page search matches case
PREF_INT(UseMailto, 0, PREF_PLAIN, 1)           // the browser handles mailto:
PREF_INT(UseLarkspanDefault, 0, PREF_PLAIN, 1)  // the default browser
PREF_INT(MemoryLimit, 1048576, PREF_PLAIN, 1)   // bytes of free memory for the warning
PREF_INT(CacheLimit, 1024, PREF_PLAIN, 1)       // kilobytes
PREF_INT(UseUserMail, 0, PREF_PLAIN, 1)         // start UserMailCommandLine for mail
PREF_TEXT(UserMailCommandLine, kDefaultUserMail, 1)
PREF_INT(EnableExtApp, 1, PREF_PLAIN, 1)          // set to 1 after loading
PREF_TEXT(RegisteredExtAssocs, u"", 1)            // external-application registrations
PREF_TEXT(fUseFont, d.font_face, 1)               // page font face
PREF_TEXT(AutoCruiseLocation, u"Main memory", 1)  // no reader
PREF_TEXT(AutoCruiseFolder, u"None", 1)           // no reader
PREF_INT(DaysToExpireVisits, 7, PREF_PLAIN, 1)    // days, at most 99
PREF_INT(UseCSS, 1, PREF_PLAIN, 1)                // use style sheets
PREF_INT(UseSplitBlt, 0, PREF_PLAIN, 1)           // no reader
PREF_INT(UseProportionalFont, 0, PREF_PLAIN, 1)
PREF_INT(UseClearTypeFont, 0, PREF_PLAIN, 1)
PREF_INT(UseAutoCompletion, 1, PREF_PLAIN, 1)
PREF_INT(UseEditAssist, 1, PREF_PLAIN, 1)
PREF_TEXT(WebDataKey, kDefaultWebDataKey, 1)  // unlocks the saved input history
PREF_TEXT(StorageKey, kDefaultStorageKey, 1)  // the data files' key bytes before the text below
PREF_TEXT(StorageIV, kDefaultStorageIV, 1)    // their chaining block before the text below
PREF_TEXT(StorageInstallText, u"", 1)         // made once per installation (random)
PREF_INT(UseWML, 0, PREF_PLAIN, 1)
PREF_INT(ConfirmAtLaunch, 1, PREF_PLAIN, 1)
PREF_INT(ConfirmAtOpen, 1, PREF_PLAIN, 1)
PREF_INT(ConfirmAtOpenByScript, 1, PREF_PLAIN, 1)
PREF_INT(ConfirmAtProtocolChange, 1, PREF_PLAIN, 1)
PREF_INT(ConfirmAtMailOpen, 1, PREF_PLAIN, 1)
PREF_INT(UTF8EncodedURL, 0, PREF_PLAIN, 1)
PREF_INT(ProxyAutomaticSettingEnable, 1, PREF_PLAIN, 1)
PREF_INT(ScrollMoveAmountPercentage, 10, PREF_PLAIN, 1)   // select-link (scroll) mode step
PREF_INT(ScrollMoveAmountPercentage2, 90, PREF_PLAIN, 1)  // plain scrolling step
PREF_INT(UseCSSUserStyle, 0, PREF_PLAIN, 1)
PREF_TEXT(CSSUserStylePath, u"", 1)
// (the user-agent table is read here)
PREF_INT(InternetSearchIndex, -1, PREF_PLAIN, 1)  // search engine of the search bar, -1 none
PREF_INT(BrowsingMode, 0, PREF_PLAIN, 1)          // 0 full, 1 text, 2 simple, 3 rapid-render
PREF_INT(TableLayout, 0, PREF_PLAIN, 1)           // with FitIntoPane the display mode
PREF_INT(FontIndex, 2, PREF_PLAIN, 1)             // text size, 0 smallest to 4 largest
PREF_INT(fZoomPercentage, 100, PREF_PLAIN, 1)
PREF_INT(FitIntoPane, 0, PREF_PLAIN, 1)
PREF_INT(fRequestedPopup, 0, PREF_PLAIN, 1)
PREF_INT(fUnwantedPopup, 4, PREF_PLAIN, 1)  // 4 do not open, 0 open, 3 prompt
PREF_INT(fUseIDN, 1, PREF_PLAIN, 1)
PREF_INT(fSmartFrameOperation, 1, PREF_PLAIN, 1)  // the saved copy
PREF_INT(fVirtualSizeWidth, -1, PREF_PLAIN, 1)    // pixels, -1 none
PREF_INT(fVirtualSizeHeight, -1, PREF_PLAIN, 1)   // pixels, -1 none
PREF_INT(SavedArchLangset, d.arch_langset, PREF_PLAIN, 1)
PREF_INT(ForeGroundDecodeRegionMode, 0, PREF_PLAIN, 1)
PREF_INT(BackGroundDecodeRegionMode, 0, PREF_PLAIN, 1)
PREF_INT(BackGroundNewTab, 0, PREF_PLAIN, 1)
PREF_INT(WM5Menu, d.wm5_menu, PREF_PLAIN, 1)  // the saved copy
