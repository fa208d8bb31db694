// Writes and reads save records with the runtime's own BinaryFormatter, so our
// codec can be checked against an implementation we did not write.
//
//   nrbf-tool write RECORD.json OUT.jtb   members not named keep their defaults
//   nrbf-tool read FILE.jtb               prints the record as JSON
//   nrbf-tool time RECORD.json N          encodes and decodes N times, prints ns per op
//   nrbf-tool graph RECORD.json OUT       a graph around the record with the other record
//                                         kinds the formatter writes (fuzzing seeds)
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Runtime.Serialization.Formatters.Binary;
using System.Text;

static class NrbfTool
{
    static int Main(string[] args)
    {
        try
        {
            if (args.Length == 3 && args[0] == "write")
            {
                var record = FromJson(File.ReadAllText(args[1], Encoding.UTF8));
                using (var f = File.Create(args[2]))
                    new BinaryFormatter().Serialize(f, record);
                return 0;
            }
            if (args.Length == 2 && args[0] == "read")
            {
                object root;
                using (var f = File.OpenRead(args[1]))
                    root = new BinaryFormatter().Deserialize(f);
                var record = root as SaveLoad.Sohraniatel;
                if (record == null)
                    throw new Exception("root is " + root.GetType().FullName);
                var bytes = new UTF8Encoding(false).GetBytes(ToJson(record));
                using (var o = Console.OpenStandardOutput())
                    o.Write(bytes, 0, bytes.Length);
                return 0;
            }
            if (args.Length == 3 && args[0] == "graph")
            {
                var record = FromJson(File.ReadAllText(args[1], Encoding.UTF8));
                var again = FromJson(File.ReadAllText(args[1], Encoding.UTF8));
                again.LangSystemSave = record.LangSystemSave;  // one string object, referenced twice
                // Kinds a save file never holds (jagged and multi-dimensional arrays, Char,
                // Decimal) come last, as the reader refuses them.
                var graph = new object[] {
                    record, again, record, "text", new string[] { "a", null, null, "b" },
                    new object[] { 1, 2L, null, 3.5, (short)-4, DateTime.FromBinary(5), TimeSpan.FromTicks(6) },
                    new System.Collections.Generic.List<int> { 1, 2 }, new byte[300], null,
                    new int[][] { new int[] { 7 } }, new int[2, 2], new object[] { 'c', 1.25m }
                };
                using (var f = File.Create(args[2]))
                    new BinaryFormatter().Serialize(f, graph);
                return 0;
            }
            if (args.Length == 3 && args[0] == "time")
            {
                var record = FromJson(File.ReadAllText(args[1], Encoding.UTF8));
                int n = int.Parse(args[2], CultureInfo.InvariantCulture);
                var formatter = new BinaryFormatter();
                var buffer = new MemoryStream();
                // Warm the JIT and the formatter's type caches before timing.
                for (int i = 0; i < Math.Max(n / 10, 10); i++) RoundTrip(formatter, buffer, record);
                var watch = Stopwatch.StartNew();
                for (int i = 0; i < n; i++) RoundTrip(formatter, buffer, record);
                watch.Stop();
                double ns = watch.Elapsed.TotalMilliseconds * 1e6 / n;
                Console.WriteLine(ns.ToString("R", CultureInfo.InvariantCulture));
                return 0;
            }
            Console.Error.WriteLine("usage: nrbf-tool write RECORD.json OUT | read FILE | time RECORD.json N | graph RECORD.json OUT");
            return 2;
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("nrbf-tool: " + e.GetType().Name + ": " + e.Message.Replace('\n', ' '));
            return 1;
        }
    }

    static void RoundTrip(BinaryFormatter formatter, MemoryStream buffer, SaveLoad.Sohraniatel record)
    {
        buffer.SetLength(0);
        formatter.Serialize(buffer, record);
        buffer.Position = 0;
        if (!(formatter.Deserialize(buffer) is SaveLoad.Sohraniatel))
            throw new Exception("round trip lost the record");
    }

    static FieldInfo[] Fields()
    {
        return typeof(SaveLoad.Sohraniatel).GetFields(BindingFlags.Public | BindingFlags.Instance);
    }

    static SaveLoad.Sohraniatel FromJson(string text)
    {
        var members = new Json(text).ParseTop() as Dictionary<string, object>;
        if (members == null) throw new Exception("record JSON must be an object");
        var record = new SaveLoad.Sohraniatel();
        foreach (var pair in members)
        {
            var field = typeof(SaveLoad.Sohraniatel).GetField(pair.Key);
            if (field == null) throw new Exception("no member " + pair.Key);
            field.SetValue(record, Convert(field.FieldType, pair.Value, pair.Key));
        }
        return record;
    }

    static object Convert(Type type, object value, string name)
    {
        if (type == typeof(bool)) return (bool)value;
        if (type == typeof(int)) return checked((int)(long)value);
        if (type == typeof(long)) return (long)value;
        if (type == typeof(float)) return value is long ? (float)(long)value : (float)(double)value;
        if (type == typeof(string)) return (string)value;
        if (type.IsArray)
        {
            if (value == null) return null;
            var items = (List<object>)value;
            var array = Array.CreateInstance(type.GetElementType(), items.Count);
            for (int i = 0; i < items.Count; i++)
                array.SetValue(Convert(type.GetElementType(), items[i], name), i);
            return array;
        }
        throw new Exception("member " + name + " has an unsupported type");
    }

    static string ToJson(SaveLoad.Sohraniatel record)
    {
        var s = new StringBuilder("{");
        bool first = true;
        foreach (var field in Fields())
        {
            if (!first) s.Append(',');
            first = false;
            s.Append('"').Append(field.Name).Append("\":");
            Value(s, field.GetValue(record));
        }
        return s.Append("}\n").ToString();
    }

    static void Value(StringBuilder s, object value)
    {
        if (value == null) { s.Append("null"); return; }
        if (value is bool) { s.Append((bool)value ? "true" : "false"); return; }
        if (value is int) { s.Append(((int)value).ToString(CultureInfo.InvariantCulture)); return; }
        if (value is long) { s.Append(((long)value).ToString(CultureInfo.InvariantCulture)); return; }
        // Widened to double first: its shortest round-trip text reads back to the same float.
        if (value is float) { s.Append(((double)(float)value).ToString("R", CultureInfo.InvariantCulture)); return; }
        if (value is string) { Quote(s, (string)value); return; }
        var array = value as Array;
        s.Append('[');
        for (int i = 0; i < array.Length; i++)
        {
            if (i > 0) s.Append(',');
            Value(s, array.GetValue(i));
        }
        s.Append(']');
    }

    static void Quote(StringBuilder s, string text)
    {
        s.Append('"');
        foreach (char c in text)
        {
            if (c == '"') s.Append("\\\"");
            else if (c == '\\') s.Append("\\\\");
            else if (c < 0x20) s.Append("\\u").Append(((int)c).ToString("x4"));
            else s.Append(c);
        }
        s.Append('"');
    }

    // Just enough JSON for a record: objects, arrays, strings, integers, floats, true, false, null.
    class Json
    {
        readonly string text;
        int pos;
        public Json(string text) { this.text = text; }

        public object ParseTop()
        {
            var v = Parse();
            Skip();
            if (pos != text.Length) throw Fail("trailing text");
            return v;
        }

        Exception Fail(string what) { return new Exception("JSON: " + what + " at " + pos); }

        void Skip() { while (pos < text.Length && char.IsWhiteSpace(text[pos])) pos++; }

        object Parse()
        {
            Skip();
            if (pos >= text.Length) throw Fail("unexpected end");
            char c = text[pos];
            if (c == '{')
            {
                pos++;
                var d = new Dictionary<string, object>();
                Skip();
                if (text[pos] == '}') { pos++; return d; }
                while (true)
                {
                    Skip();
                    var key = Parse() as string;
                    if (key == null) throw Fail("key must be a string");
                    Skip();
                    if (text[pos++] != ':') throw Fail("':' expected");
                    d[key] = Parse();
                    Skip();
                    char e = text[pos++];
                    if (e == '}') return d;
                    if (e != ',') throw Fail("',' expected");
                }
            }
            if (c == '[')
            {
                pos++;
                var l = new List<object>();
                Skip();
                if (text[pos] == ']') { pos++; return l; }
                while (true)
                {
                    l.Add(Parse());
                    Skip();
                    char e = text[pos++];
                    if (e == ']') return l;
                    if (e != ',') throw Fail("',' expected");
                }
            }
            if (c == '"')
            {
                pos++;
                var s = new StringBuilder();
                while (true)
                {
                    char ch = text[pos++];
                    if (ch == '"') return s.ToString();
                    if (ch != '\\') { s.Append(ch); continue; }
                    char esc = text[pos++];
                    switch (esc)
                    {
                        case 'n': s.Append('\n'); break;
                        case 't': s.Append('\t'); break;
                        case 'r': s.Append('\r'); break;
                        case 'b': s.Append('\b'); break;
                        case 'f': s.Append('\f'); break;
                        case 'u': s.Append((char)int.Parse(text.Substring(pos, 4), NumberStyles.HexNumber)); pos += 4; break;
                        default: s.Append(esc); break;
                    }
                }
            }
            if (Word("true")) return true;
            if (Word("false")) return false;
            if (Word("null")) return null;
            int start = pos;
            while (pos < text.Length && "+-0123456789.eE".IndexOf(text[pos]) >= 0) pos++;
            var number = text.Substring(start, pos - start);
            if (number.Length == 0) throw Fail("value expected");
            long whole;
            if (number.IndexOfAny(new[] { '.', 'e', 'E' }) < 0 &&
                long.TryParse(number, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture, out whole))
                return whole;
            return double.Parse(number, NumberStyles.Float, CultureInfo.InvariantCulture);
        }

        bool Word(string w)
        {
            if (string.CompareOrdinal(text, pos, w, 0, w.Length) != 0) return false;
            pos += w.Length;
            return true;
        }
    }
}
