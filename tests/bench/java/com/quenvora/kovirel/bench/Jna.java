package com.quenvora.kovirel.bench;

import com.quenvora.kovirel.IntHolder;
import com.quenvora.kovirel.Parameter;
import com.quenvora.kovirel.ReaderStatus;
import com.quenvora.kovirel.jni.Status;
import com.quenvora.kovirel.qvfpdd.FidImpl;
import com.sun.jna.Library;
import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * The same reader calls through JNA, written as a careful JNA user would: native buffers made
 * once and reused, fields read through direct byte buffers over them (no JNA call per field),
 * and the Java objects filled from Java. Two bindings of one set of functions: interface
 * mapping ({@link Library} proxy) and direct mapping ({@code Native.register}).
 */
public final class Jna {
    /** The reader and processing functions the benchmarks call. */
    public interface Calls {
        int qvfpdd_get_device_status(long handle, Pointer status);

        int qvfpdd_get_parameter(long handle, int id, int count, Pointer buffer);

        int qvfpdd_reset(long handle);

        int qvfpdd_capture(long handle, Pointer settings, int option, Pointer result, Pointer size, Pointer image);

        int qvfpdd_get_stream_image(long handle, Pointer settings, Pointer result, Pointer size, Pointer image);

        int qvmx_get_fid_record_params(int format, Pointer record, Pointer params);

        int qvmx_get_fid_view_offset(int format, Pointer record, int view);

        int qvmx_get_fid_view_params(Pointer view, Pointer params);
    }

    /** Interface mapping: two proxies, one per library. */
    public static Calls interfaceMapping() {
        final ReaderLib reader = Native.load("qvfpdd", ReaderLib.class);
        final ProcessingLib processing = Native.load("qvmx", ProcessingLib.class);
        return new Calls() {
            public int qvfpdd_get_device_status(long h, Pointer s) { return reader.qvfpdd_get_device_status(h, s); }
            public int qvfpdd_get_parameter(long h, int id, int c, Pointer b) { return reader.qvfpdd_get_parameter(h, id, c, b); }
            public int qvfpdd_reset(long h) { return reader.qvfpdd_reset(h); }
            public int qvfpdd_capture(long h, Pointer s, int o, Pointer r, Pointer z, Pointer i) { return reader.qvfpdd_capture(h, s, o, r, z, i); }
            public int qvfpdd_get_stream_image(long h, Pointer s, Pointer r, Pointer z, Pointer i) { return reader.qvfpdd_get_stream_image(h, s, r, z, i); }
            public int qvmx_get_fid_record_params(int f, Pointer r, Pointer p) { return processing.qvmx_get_fid_record_params(f, r, p); }
            public int qvmx_get_fid_view_offset(int f, Pointer r, int v) { return processing.qvmx_get_fid_view_offset(f, r, v); }
            public int qvmx_get_fid_view_params(Pointer v, Pointer p) { return processing.qvmx_get_fid_view_params(v, p); }
        };
    }

    public interface ReaderLib extends Library {
        int qvfpdd_get_device_status(long handle, Pointer status);

        int qvfpdd_get_parameter(long handle, int id, int count, Pointer buffer);

        int qvfpdd_reset(long handle);

        int qvfpdd_capture(long handle, Pointer settings, int option, Pointer result, Pointer size, Pointer image);

        int qvfpdd_get_stream_image(long handle, Pointer settings, Pointer result, Pointer size, Pointer image);
    }

    public interface ProcessingLib extends Library {
        int qvmx_get_fid_record_params(int format, Pointer record, Pointer params);

        int qvmx_get_fid_view_offset(int format, Pointer record, int view);

        int qvmx_get_fid_view_params(Pointer view, Pointer params);
    }

    /** Direct mapping: static natives bound by JNA at class initialisation. */
    public static final class DirectReader {
        static {
            Native.register(DirectReader.class, com.sun.jna.NativeLibrary.getInstance("qvfpdd"));
        }

        public static native int qvfpdd_get_device_status(long handle, Pointer status);

        public static native int qvfpdd_get_parameter(long handle, int id, int count, Pointer buffer);

        public static native int qvfpdd_reset(long handle);

        public static native int qvfpdd_capture(long handle, Pointer settings, int option, Pointer result, Pointer size,
                Pointer image);

        public static native int qvfpdd_get_stream_image(long handle, Pointer settings, Pointer result, Pointer size,
                Pointer image);
    }

    public static final class DirectProcessing {
        static {
            Native.register(DirectProcessing.class, com.sun.jna.NativeLibrary.getInstance("qvmx"));
        }

        public static native int qvmx_get_fid_record_params(int format, Pointer record, Pointer params);

        public static native int qvmx_get_fid_view_offset(int format, Pointer record, int view);

        public static native int qvmx_get_fid_view_params(Pointer view, Pointer params);
    }

    public static Calls directMapping() {
        return new Calls() {
            public int qvfpdd_get_device_status(long h, Pointer s) { return DirectReader.qvfpdd_get_device_status(h, s); }
            public int qvfpdd_get_parameter(long h, int id, int c, Pointer b) { return DirectReader.qvfpdd_get_parameter(h, id, c, b); }
            public int qvfpdd_reset(long h) { return DirectReader.qvfpdd_reset(h); }
            public int qvfpdd_capture(long h, Pointer s, int o, Pointer r, Pointer z, Pointer i) { return DirectReader.qvfpdd_capture(h, s, o, r, z, i); }
            public int qvfpdd_get_stream_image(long h, Pointer s, Pointer r, Pointer z, Pointer i) { return DirectReader.qvfpdd_get_stream_image(h, s, r, z, i); }
            public int qvmx_get_fid_record_params(int f, Pointer r, Pointer p) { return DirectProcessing.qvmx_get_fid_record_params(f, r, p); }
            public int qvmx_get_fid_view_offset(int f, Pointer r, int v) { return DirectProcessing.qvmx_get_fid_view_offset(f, r, v); }
            public int qvmx_get_fid_view_params(Pointer v, Pointer p) { return DirectProcessing.qvmx_get_fid_view_params(v, p); }
        };
    }

    /** One binding with its reused native buffers. Not for use by two threads at once. */
    public static final class Session {
        private final Calls lib;
        private Memory record = new Memory(256);
        private ByteBuffer recordView = view(record);
        private final Memory param = new Memory(16);
        private final ByteBuffer paramView = view(param);
        private final Memory settings = new Memory(16);
        private final ByteBuffer settingsView = view(settings);
        private final Memory result = new Memory(36);
        private final ByteBuffer resultView = view(result);
        private final Memory size = new Memory(4);
        private final ByteBuffer sizeView = view(size);
        private final Memory params = new Memory(48);
        private final ByteBuffer paramsView = view(params);
        private Memory image = new Memory(1);
        private ByteBuffer imageView = view(image);

        public Session(Calls lib) {
            this.lib = lib;
        }

        private static ByteBuffer view(Memory m) {
            return m.getByteBuffer(0, m.size()).order(ByteOrder.LITTLE_ENDIAN);
        }

        public int getStatus(long handle, ReaderStatus status, IntHolder holder) {
            int s = 16;
            for (;;) {
                if (s > record.size()) {
                    record = new Memory(s);
                    recordView = view(record);
                }
                recordView.putInt(0, s);
                int st = lib.qvfpdd_get_device_status(handle, record);
                if (st == Status.MORE_DATA && recordView.getInt(0) > s) {
                    s = recordView.getInt(0);
                    continue;
                }
                if (st != 0) {
                    return st;
                }
                holder.value = recordView.getInt(4);
                status.finger_detected = recordView.getInt(8) != 0;
                if (s > 16) {
                    byte[] vendor = new byte[s - 16];
                    recordView.get(12, vendor);
                    status.vendor_data = vendor;
                }
                return 0;
            }
        }

        public int getParameter(long handle, int id, int count, Parameter target) {
            int st = lib.qvfpdd_get_parameter(handle, id, count, param);
            if (st == 0) {
                byte[] data = new byte[count];
                paramView.get(0, data);
                target.data = data;
            }
            return st;
        }

        public int reset(long handle) {
            return lib.qvfpdd_reset(handle);
        }

        public int capture(long handle, int bufferSize, int format, int s1, int s2, int option, IntHolder r1,
                IntHolder r2, FidImpl fid, boolean stream) {
            settingsView.putInt(0, 16).putInt(4, format).putInt(8, s1).putInt(12, s2);
            resultView.putInt(0, 36);
            int want = bufferSize;
            for (;;) {
                if (want > image.size()) {
                    image = new Memory(want);
                    imageView = view(image);
                }
                sizeView.putInt(0, want);
                int st = stream ? lib.qvfpdd_get_stream_image(handle, settings, result, size, image)
                        : lib.qvfpdd_capture(handle, settings, option, result, size, image);
                int got = sizeView.getInt(0);
                if (st == Status.MORE_DATA && got > want) {
                    want = got;
                    continue;
                }
                if (st != 0) {
                    return st;
                }
                r1.value = resultView.getInt(12);
                r2.value = resultView.getInt(8);
                if (resultView.getInt(4) != 0 && got != 0) {
                    fill(format, got, fid);
                }
                return 0;
            }
        }

        // The image object as the module fills it: m_data, the header values, the views.
        private void fill(int format, int length, FidImpl fid) {
            byte[] data = new byte[length];
            imageView.get(0, data);
            fid.m_data = data;
            lib.qvmx_get_fid_record_params(format, image, params);
            fid.cbeff_id = paramsView.getInt(4);
            fid.capture_device_id = paramsView.getInt(8);
            fid.acquisition_level = paramsView.getInt(12);
            int views = paramsView.getInt(16);
            fid.scale_units = paramsView.getInt(20);
            fid.scan_resolution = paramsView.getInt(24);
            fid.image_resolution = paramsView.getInt(28);
            fid.bpp = paramsView.getInt(32);
            fid.compression = paramsView.getInt(36);
            long base = Pointer.nativeValue(image);
            for (int i = 0; i < views && i < fid.m_views.length; i++) {
                int offset = lib.qvmx_get_fid_view_offset(format, image, i);
                lib.qvmx_get_fid_view_params(image.share(offset), params);
                FidImpl.FivImpl v = fid.m_views[i];
                v.m_offset = offset;
                v.m_length = paramsView.getInt(0);
                v.finger_position = paramsView.getInt(4);
                v.view_cnt = paramsView.getInt(8);
                v.view_number = paramsView.getInt(12);
                v.quality = paramsView.getInt(16);
                v.impression_type = paramsView.getInt(20);
                v.width = paramsView.getInt(24);
                v.height = paramsView.getInt(28);
                v.m_image_offset = (int) (paramsView.getLong(32) - base);
            }
        }
    }

    private Jna() {}
}
