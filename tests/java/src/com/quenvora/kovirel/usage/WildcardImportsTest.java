package com.quenvora.kovirel.usage;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.quenvora.kovirel.*;
import com.quenvora.kovirel.api.*;
import org.junit.jupiter.api.Test;

// A caller's file importing both packages whole: it compiles only while no simple name is
// public in both (the natives' holders keep theirs, the API's reader classes are named apart).
class WildcardImportsTest {
    @Test
    void bothPackagesImportTogether() {
        assertEquals("com.quenvora.kovirel.Reader$Description", Reader.Description.class.getName());
        assertEquals("com.quenvora.kovirel.Parameter", Parameter.class.getName());
        assertEquals("com.quenvora.kovirel.api.FingerprintReader", FingerprintReader.class.getName());
        assertEquals(16, ReaderParameter.UNIQUE_ID.size());
        assertEquals("com.quenvora.kovirel.api.Template", Template.class.getName());
    }
}
