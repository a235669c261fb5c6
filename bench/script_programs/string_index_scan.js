var s = '\u00e9'; for (var i = 0; i < 20000; i++) s += 'abcdefghi\u00e9';
var t = 0; for (var r = 0; r < 10; r++) for (var k = 0; k < s.length; k += 3) t += s.charCodeAt(k);
for (var k = 0; k < 20000; k++) t += s.charCodeAt(199999) + s.length; t
