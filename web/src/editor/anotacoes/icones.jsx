// The annotation types' icons.
import {
  IconArrowUpRight,
  IconBlur,
  IconCircleNumber1,
  IconHighlight,
  IconKeyboard,
  IconLine,
  IconPhoto,
  IconSquare,
  IconTypography,
} from '@tabler/icons-react';

export const ICONES_TIPO = {
  texto: IconTypography,
  seta: IconArrowUpRight,
  retangulo: IconSquare,
  destaque: IconHighlight,
  blur: IconBlur,
  passo: IconCircleNumber1,
  teclas: IconKeyboard,
  linha: IconLine,
  imagem: IconPhoto,
};
