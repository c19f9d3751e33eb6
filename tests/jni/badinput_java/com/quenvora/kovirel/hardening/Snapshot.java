package com.quenvora.kovirel.hardening;

import java.lang.reflect.Array;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.IdentityHashMap;

/**
 * A deep text picture of an object: every instance field (inherited ones too), array
 * contents, and the identity of every array and object, so two pictures taken before and
 * after a native call differ exactly when the call stored anything, even an equal copy.
 */
public final class Snapshot {
    private Snapshot() {}

    public static String of(Object o) {
        StringBuilder s = new StringBuilder();
        dump(o, s, new IdentityHashMap<>());
        return s.toString();
    }

    private static void dump(Object o, StringBuilder s, IdentityHashMap<Object, Integer> seen) {
        if (o == null) {
            s.append("null");
            return;
        }
        if (o instanceof Number || o instanceof Boolean || o instanceof Character) {
            s.append(o);
            return;
        }
        Integer earlier = seen.get(o);
        if (earlier != null) {
            s.append('#').append(earlier);
            return;
        }
        seen.put(o, seen.size());
        Class<?> c = o.getClass();
        s.append(c.getName()).append('@').append(Integer.toHexString(System.identityHashCode(o)));
        if (o instanceof String) {
            s.append('"');
            for (char ch : ((String) o).toCharArray()) {
                s.append(ch >= 0x20 && ch < 0x7F ? Character.toString(ch) : String.format("\\u%04x", (int) ch));
            }
            s.append('"');
            return;
        }
        if (c.isArray()) {
            s.append('[');
            for (int i = 0, n = Array.getLength(o); i < n; i++) {
                if (i > 0) s.append(',');
                dump(Array.get(o, i), s, seen);
            }
            s.append(']');
            return;
        }
        s.append('{');
        for (Class<?> k = c; k != null && k != Object.class; k = k.getSuperclass()) {
            for (Field f : k.getDeclaredFields()) {
                if (Modifier.isStatic(f.getModifiers())) continue;
                f.setAccessible(true);
                s.append(f.getName()).append('=');
                try {
                    dump(f.get(o), s, seen);
                } catch (IllegalAccessException e) {
                    s.append("<unreadable>");
                }
                s.append(';');
            }
        }
        s.append('}');
    }
}
