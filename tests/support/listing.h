#pragma once
// A listing as TeX sets it in its typewriter font, narrower than the stand-in readers see.

#include <string>
#include <vector>

#include "support/pdf_fixture.h"

namespace tamsel::test {

// A listing as TeX sets it in its typewriter font (0.525 em a character, narrower than the
// stand-in's 0.6 em): small line numbers, the code after a gap that a tab keeps, some rows
// indented, every row nearly as long as the longest, which sets the measure.
inline std::string listing_pdf() {
    const std::vector<std::string> code = {
        "\\\\lst@definelanguage{Matlab}{morekeywords={break,case,catch,continue,%",
        "    else,elseif,end,for,function,global,if,otherwise,persistent,%",
        "    return,switch,try,while,abs,all,any,ceil,cell,char,double,find,%",
        "    floor,int8,int16,int32,isempty,length,max,min,numel,round,size},%",
        "  sensitive=true,morecomment=[l]\\\\%,morecomment=[s]{\\\\%{}{\\\\%}},%",
        "  morestring=[m]',morekeywords=[2]{fprintf,disp,sprintf,error}}%",
        "\\\\lst@definelanguage{Octave}[]{Matlab}{morekeywords={endwhile,endif,%",
        "    endfor,endfunction,endswitch,end_try_catch,unwind_protect,%",
        "    unwind_protect_cleanup,end_unwind_protect,do,until,printf},%",
        "  morecomment=[l]#,morecomment=[s]{#{}{#}},sensitive=true}[keywords]%",
    };
    constexpr double size = 9, pitch = 10.5, code_x = 92, indent = 2 * 0.525 * size;
    std::string content;
    for (size_t i = 0; i < code.size(); i++) {
        const double y = 700 - pitch * static_cast<double>(i);
        const size_t lead = code[i].find_first_not_of(' ');
        content += text_at(72, y, std::to_string(101 + i), 1, 7);
        content += text_at(code_x + static_cast<double>(lead) / 2 * indent, y, code[i].substr(lead),
                           2, size);
    }
    std::string widths;
    for (int c = 32; c <= 126; c++) widths += "525 ";
    return pdf_from_objects(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R "
         "/F2 5 0 R >> >> /Contents 6 0 R >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
         "<< /Type /Font /Subtype /Type1 /BaseFont /CMTT10 /FirstChar 32 /LastChar 126 /Widths [" +
             widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
         stream_object(content),
         "<< /Type /FontDescriptor /FontName /CMTT10 /Flags 33 /FontBBox [-4 -233 537 696] "
         "/ItalicAngle 0 /Ascent 611 /Descent -222 /CapHeight 611 /StemV 69 >>"});
}

}  // namespace tamsel::test
