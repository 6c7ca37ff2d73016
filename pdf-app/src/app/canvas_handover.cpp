// What the dialogs hand over to the canvas: the QR code for the image tool and the drawn
// signature for the signature tool.
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/qr_code.hpp"

namespace app {

void App::make_qr_code(std::string_view text) {
    auto image = qr_code_image(text);
    if (!image) {
        report_error(fmt::format("QR-Code: {}", image.error().message()));
        return;
    }
    auto png = encode_grey_png(*image);
    if (!png)
        return;
    canvas.chosen_image = canvas::ChosenImage{std::move(*png), "QR-Code", image->side, image->side};
    set_tool(canvas::Tool::Image);
    notify("QR-Code bereit \u2013 auf die Seite klicken oder Rahmen ziehen.");
}

void App::take_signature(canvas::SignatureRecord signature) {
    canvas.signature = std::move(signature);
    set_tool(canvas::Tool::Signature);
    notify("Unterschrift bereit \u2013 zum Platzieren auf die Seite klicken.");
}

} // namespace app
