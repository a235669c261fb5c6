function mul(a, b) { var r = []; for (var i = 0; i < a.length + b.length; i++) r[i] = 0;
 for (var i = 0; i < a.length; i++) { var c = 0, al = a[i] & 0x3fff, ah = a[i] >> 14;
  for (var j = 0; j < b.length; j++) { var bl = b[j] & 0x3fff, bh = b[j] >> 14;
   var m = ah * bl + bh * al; var l = al * bl + ((m & 0x3fff) << 14) + r[i + j] + c;
   c = (l >> 28) + (m >> 14) + ah * bh; r[i + j] = l & 0xfffffff; }
  r[i + b.length] = c; } return r; }
var a = [], b = []; for (var i = 0; i < 40; i++) { a[i] = (i * 7919 + 17) & 0xfffffff;
 b[i] = (i * 104729 + 3) & 0xfffffff; }
var t = 0; for (var n = 0; n < 400; n++) { var r = mul(a, b); t = (t + r[n % 80]) & 0xfffffff;
 a[n % 40] = r[40 + n % 40]; } t
