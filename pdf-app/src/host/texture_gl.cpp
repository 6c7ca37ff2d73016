/*
 * Uploads RGBA pixels as a new OpenGL texture and wraps its number in a Texture, whose last copy
 * deletes it through the function passed along.
 */
#include <GL/gl.h>

#include "host/texture.hpp"

namespace host {

Texture GlTextureStore::load(std::string name, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> rgba, TextureOptions options) {
    // Checked before GL reads through the bare pointer. Widened first: 40000 × 40000 × 4 does not
    // fit in 32 bits.
    if (rgba.size() != std::size_t(width) * height * 4)
        return {};
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0)
        return {};
    glBindTexture(GL_TEXTURE_2D, id);
    const GLint filter = options.linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = options.clamp ? 0x812F /* GL_CLAMP_TO_EDGE */ : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Rows follow each other without padding. With an alignment of 8 left set elsewhere, a row of
    // 3 pixels would be read as 16 bytes, not 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, GLsizei(width), GLsizei(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    // Runs where the last copy is dropped, so a GL context must be current there too.
    return Texture(id, width, height, std::move(name), [](std::uintptr_t tex) {
        GLuint t = GLuint(tex);
        glDeleteTextures(1, &t);
    });
}

} // namespace host
